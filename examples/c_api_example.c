/* Converts a ZVN file into a ZV2 file through the library's C interface.
 *
 *   c_api_example SOURCE.zvn DEST.zv2 [STAGE]
 *
 * Prints the library's messages on standard error and each stage of the export on standard
 * output, then the result's name. Given a STAGE ("Textures", "Meshes", ...), the progress
 * callback cancels the conversion when the export reaches it. Exits 0 when the file was
 * written, 1 otherwise. */
#include <zvn2zv2/zvn2zv2.h>

#include <stdio.h>
#include <string.h>

struct progress_state
{
    const char* cancel_at; /* NULL: never */
    char last_stage[64];
};

static void on_message(void* user, int type, const char* text)
{
    (void)user;
    fprintf(stderr, "%s: %s\n", type >= ZVN2ZV2_MESSAGE_ERROR ? "error" : "warning", text);
}

static int on_progress(void* user, const char* stage, double fraction)
{
    struct progress_state* state = (struct progress_state*)user;
    if (strcmp(stage, state->last_stage) != 0)
    {
        printf("stage: %s (%.0f%%)\n", stage, fraction * 100.0);
        strncpy(state->last_stage, stage, sizeof(state->last_stage) - 1);
        state->last_stage[sizeof(state->last_stage) - 1] = '\0';
    }
    return state->cancel_at != NULL && strcmp(stage, state->cancel_at) == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    struct progress_state state;
    zvn2zv2_options* options;
    int result;

    if (argc != 3 && argc != 4)
    {
        fprintf(stderr, "usage: %s SOURCE.zvn DEST.zv2 [STAGE]\n", argv[0]);
        return 2;
    }
    memset(&state, 0, sizeof(state));
    state.cancel_at = argc == 4 ? argv[3] : NULL;

    options = zvn2zv2_options_new();
    if (options == NULL)
    {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    zvn2zv2_options_on_message(options, on_message, NULL);
    zvn2zv2_options_on_progress(options, on_progress, &state);
    zvn2zv2_options_set_memory_limit(options, 512ull * 1024 * 1024);
    result = zvn2zv2_options_set(options, "File/File compression=Zimble-1 Compression");
    if (result == ZVN2ZV2_OK)
    {
        result = zvn2zv2_convert(argv[1], argv[2], options);
    }
    zvn2zv2_options_free(options);

    printf("zvn2zv2 %s: %s\n", zvn2zv2_version(), zvn2zv2_result_name(result));
    return result == ZVN2ZV2_OK ? 0 : 1;
}
