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

// WebGL2 has no texture swizzle, which the glyph atlas relies on (one byte of coverage, read
// as white with that alpha). Its uploads become white RGBA with the coverage as alpha, and the
// swizzle settings are dropped, so text draws as on the desktop.
(function () {
  if (typeof WebGL2RenderingContext === 'undefined') return;
  var proto = WebGL2RenderingContext.prototype;
  var R8 = 0x8229, RED = 0x1903, RGBA8 = 0x8058, RGBA = 0x1908, UNSIGNED_BYTE = 0x1401;
  var texImage2D = proto.texImage2D, texParameteri = proto.texParameteri;
  proto.texImage2D = function (target, level, internal, width, height, border, format, type, src, offset) {
    if (arguments.length >= 9 && internal === R8 && format === RED && type === UNSIGNED_BYTE && src) {
      var n = width * height, coverage = arguments.length >= 10 ? src.subarray(offset, offset + n) : src;
      var rgba = new Uint8Array(n * 4);
      for (var i = 0; i < n; i++) {
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = 255;
        rgba[4 * i + 3] = coverage[i];
      }
      return texImage2D.call(this, target, level, RGBA8, width, height, border, RGBA, type, rgba);
    }
    return texImage2D.apply(this, arguments);
  };
  proto.texParameteri = function (target, pname, value) {
    if (pname >= 0x8E42 && pname <= 0x8E45) return;  // TEXTURE_SWIZZLE_R .. _A
    return texParameteri.call(this, target, pname, value);
  };
})();
