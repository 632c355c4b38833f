'use strict';
// The native addon. The package's prebuilt for this platform and architecture
// comes first; a build from source (build.js, on install) serves where none
// fits or loads.

const fs = require('node:fs');
const path = require('node:path');

function loadAddon() {
  const platform = `${process.platform}-${process.arch}`;
  const files = [
    path.join(__dirname, 'prebuilds', platform, 'zorvane.node'),
    path.join(__dirname, 'build', 'zorvane.node'),
  ];
  const failures = [];
  for (const file of files) {
    if (!fs.existsSync(file)) continue;
    try {
      return require(file);
    } catch (error) {
      failures.push(`${file}: ${error.message}`);
    }
  }
  const error = new Error(
    `zorvane: no addon loads for ${platform}` +
      (failures.length > 0 ? ` (${failures.join('; ')})` : ' (no prebuilt for it, and none built from source)') +
      '; run "npm rebuild zorvane" in the host, which builds it from source against libzorvane' +
      ' (the package README says how it finds the library)',
  );
  error.code = 'ZORVANE_ADDON_MISSING';
  throw error;
}

module.exports = loadAddon();
