// The drives' files in the browser's IndexedDB, one record a file, each written alone when the
// program's DOS closes it (never a whole drive from memory, which would undo what another tab
// saved meanwhile). The records keep the layout of emscripten's IDBFS (a database named after the
// drives' root, the store FILE_DATA keyed by path, {timestamp, mode, contents}), so that the rolls
// an earlier page kept are read as they were. The other tabs of the page hear of each change on a
// BroadcastChannel and read that file again from the store: every tab ends with what the store
// holds, and two tabs that save one name leave the later save, whole.
// Built into velmaro.js ahead of the runtime (--pre-js); FS is the module's file system.
Module['velmaroDrives'] = (function () {
  var STORE = 'FILE_DATA', VERSION = 21;
  var FILE_MODE = 33206;  // a regular file, rw-rw-rw-, as emscripten's file system makes one
  var db = null, channel = null, root = '';
  var failure = '';  // why the drives cannot be kept, when they cannot

  function under(path) { return typeof path === 'string' && path.indexOf(root + '/') === 0 && path.indexOf('/..') < 0; }
  function parent(path) { return path.slice(0, path.lastIndexOf('/')); }
  function name(path) { return path.slice(path.lastIndexOf('/') + 1); }
  function exists(path) { return FS.analyzePath(path).exists; }

  // The file at `path` in the page's own file system becomes `bytes` in one step: written beside
  // it and renamed over it, so that a roll being read meanwhile reads its old bytes to the end.
  function mirror(path, bytes) {
    FS.mkdirTree(parent(path));
    var beside = parent(path) + '/.velmaro-mirror-' + name(path);
    FS.writeFile(beside, bytes);
    FS.rename(beside, path);
  }

  // Resolves with the finished transaction's outcome: true once it is on the disk, false when
  // the browser refused or lost it (a full disk, a quota, the store gone).
  function write(change) {
    return new Promise(function (resolve) {
      if (!db) { resolve(false); return; }
      try {
        // Strict: complete once the browser has flushed it, as a DOS close flushes a file.
        var transaction = db.transaction([STORE], 'readwrite', {durability: 'strict'});
        change(transaction.objectStore(STORE));
        transaction.oncomplete = function () { resolve(true); };
        transaction.onabort = function () {
          console.error('velmaro: IndexedDB did not keep the change:', transaction.error);
          resolve(false);
        };
      } catch (error) {
        console.error('velmaro: IndexedDB did not take the change:', error);
        resolve(false);
      }
    });
  }

  function tell(path) {
    if (channel) channel.postMessage({path: path});
  }

  // Another tab changed `path`: this tab takes what the store now holds there.
  function reread(path) {
    if (!db || !under(path)) return;
    var get = db.transaction([STORE], 'readonly').objectStore(STORE).get(path);
    get.onsuccess = function () {
      var entry = get.result;
      if (entry && entry.contents) mirror(path, entry.contents);
      else if (exists(path) && FS.isFile(FS.stat(path).mode)) FS.unlink(path);
      if (Module['velmaro'] && Module['velmaro'].drivesChanged) Module['velmaro'].drivesChanged(path);
    };
  }

  return {
    // Opens the store of the drives under `dir` and reads every file it holds into the page's
    // file system. Resolves true, or false (with `failure` saying why) when there is no store:
    // the drives then hold what the page puts there, and every save fails.
    open: function (dir) {
      root = dir;
      FS.mkdirTree(root);
      return new Promise(function (resolve) {
        var request;
        try {
          request = indexedDB.open(root, VERSION);
        } catch (error) {
          failure = String(error);
          resolve(false);
          return;
        }
        request.onupgradeneeded = function () {
          var store = request.result.objectStoreNames.contains(STORE) ? request.transaction.objectStore(STORE)
                                                                      : request.result.createObjectStore(STORE);
          if (!store.indexNames.contains('timestamp')) store.createIndex('timestamp', 'timestamp', {unique: false});
        };
        request.onerror = function (event) {
          failure = String(request.error);
          event.preventDefault();
          resolve(false);
        };
        request.onsuccess = function () {
          db = request.result;
          // A newer page that needs another layout asks this one to let go.
          db.onversionchange = function () { db.close(); db = null; };
          var cursor = db.transaction([STORE], 'readonly').objectStore(STORE).openCursor();
          cursor.onsuccess = function () {
            var at = cursor.result;
            if (!at) {
              if (typeof BroadcastChannel !== 'undefined') {
                channel = new BroadcastChannel('velmaro-drives:' + root);
                channel.onmessage = function (event) { reread(event.data && event.data.path); };
              }
              resolve(true);
              return;
            }
            // Directories and the files of saves that never finished are not drives' files.
            if (under(at.key) && at.value && at.value.contents && name(at.key)[0] !== '.') mirror(at.key, at.value.contents);
            at.continue();
          };
          cursor.onerror = function (event) {
            failure = String(cursor.error);
            event.preventDefault();
            resolve(false);
          };
        };
      });
    },
    failure: function () { return failure; },
    // Writes `bytes` as the file at `path` into the store; the other tabs hear of it.
    keep: function (path, bytes) {
      return write(function (store) {
        store.put({timestamp: new Date(), mode: FILE_MODE, contents: bytes}, path);
      }).then(function (kept) {
        if (kept) tell(path);
        return kept;
      });
    },
    // Removes the file at `path` from the store; the other tabs hear of it.
    forget: function (path) {
      return write(function (store) { store.delete(path); }).then(function (done) {
        if (done) tell(path);
        return done;
      });
    },
    // A file that the page itself puts on a drive (an upload): kept, then in this tab's drives.
    save: function (path, bytes) {
      return this.keep(path, bytes).then(function (kept) {
        if (kept) mirror(path, bytes);
        return kept;
      });
    },
  };
})();
