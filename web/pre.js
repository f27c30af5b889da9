// Runs inside the game's module before main: the data folder lives in the browser's IndexedDB
// (IDBFS at /data), read back before the game starts and written after every change to it.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  ENV['SKYLANE_DATA_DIR'] = '/data';
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  addRunDependency('skylane-data');
  FS.syncfs(true, function (err) {
    if (err) console.error('[ERROR] storage: saved progress could not be read (' + err + ')');
    removeRunDependency('skylane-data');
  });
});

(function () {
  var syncing = false, again = false, waiters = [];
  // One write to IndexedDB at a time; a change during it is written straight after.
  Module['skylaneSyncData'] = function () {
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, function (err) {
      syncing = false;
      if (err) console.error('[ERROR] storage: saved progress could not be written (' + err + ')');
      if (again) { again = false; Module['skylaneSyncData'](); return; }
      Module['skylaneSynced'] = (Module['skylaneSynced'] | 0) + 1;
      var w = waiters; waiters = [];
      w.forEach(function (f) { f(); });
    });
  };
  // Resolves once every change so far is in IndexedDB (the tests wait on it).
  Module['skylaneDataSettled'] = function () {
    return new Promise(function (resolve) {
      if (!syncing) resolve(); else waiters.push(resolve);
    });
  };
})();
