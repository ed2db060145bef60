#pragma once

// The settings panel: a scrollable child window that lays a requester out as controls (a
// push-like "Lock" box per item, check boxes, number edit boxes, track bars, drop-down lists
// with the sub-settings of the selected choice, child requesters as framed groups), keeps the
// requester's items in step with what the user does and reports every change. And the pop-up
// help window the settings windows show for context help.

#include "ui/zarvel_requester.h"

#include <cstdint>
#include <windows.h>

namespace zarvel
{

// Told after the user changed Item in the panel (its value already set). Path holds the
// identifiers from the panel's requester down to the item: for an item below a combobox
// choice the combobox's identifier and the choice's, then the item's (child requesters add
// nothing, their items are found by identifier). LockChanged: the "Lock" box was toggled.
using RequesterChangeFunction = void (*)(void* Context, const RequesterItem* Item, uint32_t PathLength,
                                         const uint32_t* Path, bool LockChanged);

// A "ZarvelRequesterWindowClass" child of Parent at the given client rectangle showing Source,
// which must outlive the window; null when the window cannot be made.
HWND CreateRequesterWindow(HWND Parent, Requester* Source, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                           RequesterChangeFunction OnChange, void* Context);
// The controls shown again from their items (values, locks), and every item whose
// IsItemEnabled is false disabled.
void UpdateRequesterWindow(HWND Panel);

// The pop-up help of the panel's control at ScreenPoint: a Lock box's, a drop-down list's
// selected choice's name and description, or the item's label and help. False when no
// control of the panel is there.
bool GetRequesterHelpAt(HWND Panel, POINT ScreenPoint, const char** Name, const char** Text);

// The pop-up help window ("ZarvelPopupHelpClass") at ScreenPoint with Name on top and Text
// word-wrapped below it; both are copied. It captures the mouse and closes itself on any key
// or mouse button. Null when it cannot be made.
HWND ShowPopupHelp(HWND Owner, POINT ScreenPoint, const char* Name, const char* Text);

} // namespace zarvel
