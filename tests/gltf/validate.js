// Validates each .glb or .gltf named on the command line with the glTF validator and prints
// its counts, one line per file: "FILE: N errors, N warnings, N infos"; then every error's code
// and message. Exits 1 when any file has an error or cannot be read, 2 for a usage error.
// NODE_PATH (or the folder given by ZVN2ZV2_GLTF_VALIDATOR) points at the installed package.
'use strict';

const fs = require('fs');
const path = require('path');

const where = process.env.ZVN2ZV2_GLTF_VALIDATOR;
const validator = require(where ? path.join(where, 'node_modules', 'gltf-validator') : 'gltf-validator');

async function main(files) {
  if (files.length === 0) {
    console.error('usage: validate.js FILE.glb|FILE.gltf...');
    return 2;
  }
  let failed = false;
  for (const file of files) {
    try {
      const bytes = new Uint8Array(fs.readFileSync(file));
      const directory = path.dirname(file);
      const report = await validator.validateBytes(bytes, {
        uri: path.basename(file),
        maxIssues: 0,
        externalResourceFunction: (uri) =>
          new Promise((resolve, reject) => {
            fs.readFile(path.join(directory, decodeURIComponent(uri)), (error, data) =>
              error ? reject(error.toString()) : resolve(new Uint8Array(data)));
          }),
      });
      const issues = report.issues;
      console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ${issues.numInfos} infos`);
      for (const message of issues.messages) {
        if (message.severity === 0 || process.env.ZVN2ZV2_GLTF_VERBOSE) {
          console.log(`  ${message.code} ${message.pointer || ''}: ${message.message}`);
        }
      }
      failed = failed || issues.numErrors !== 0;
    } catch (error) {
      console.log(`${file}: cannot be validated: ${error}`);
      failed = true;
    }
  }
  return failed ? 1 : 0;
}

main(process.argv.slice(2)).then((code) => { process.exitCode = code; });
