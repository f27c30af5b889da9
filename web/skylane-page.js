// The page around the game: the query becomes the runner's flags (`flag` is --flag, `flag=value`
// is --flag value, each repeatable), the log goes to the console line by line, the first tap
// unlocks sound (and on phones goes full screen in landscape, and asks for the motion sensor
// where the browser wants that asked), the phone's orientation is kept for tilt steering, the
// browser's back gesture becomes the game's back key, and the end of a run is shown on the page.
(function () {
  'use strict';

  function queryArguments(search) {
    var args = [];
    search.replace(/^\?/, '').split('&').forEach(function (part) {
      if (!part) return;
      var text = decodeURIComponent(part.replace(/\+/g, ' '));
      var eq = text.indexOf('=');
      if (eq < 0) args.push('--' + text);
      else args.push('--' + text.slice(0, eq), text.slice(eq + 1));
    });
    return args;
  }

  var status = document.getElementById('status');
  var canvas = document.getElementById('canvas');
  var phone = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;

  var Module = window.Module = {
    arguments: queryArguments(window.location.search),
    canvas: canvas,
    print: function (line) { console.log(line); },
    printErr: function (line) { console.error(line); },
    onRuntimeInitialized: function () { status.className = 'hidden'; },
    skylaneBackPresses: 0,
    skylaneEnded: function (code) {
      document.body.dataset.ended = String(code);
      status.textContent = code === 0 ? 'skylane has ended. Reload the page to play again.'
                                      : 'skylane stopped (exit code ' + code + '). The console says why.';
      status.className = 'ended';
      console.log('skylane: run ended (exit code ' + code + ')');
    },
    setStatus: function (text) { if (text) status.textContent = text; },
  };
  window.onerror = function (message) {
    status.textContent = 'skylane could not run: ' + message;
    status.className = 'ended';
  };

  // The first tap: browsers start sound only after one; phones go full screen, held landscape.
  var tapped = false;
  function firstTap() {
    if (tapped) return;
    tapped = true;
    var audio = Module.skylaneAudioContext && Module.skylaneAudioContext();
    if (audio && audio.state !== 'running') audio.resume();
    if (phone && document.documentElement.requestFullscreen && !document.fullscreenElement) {
      document.documentElement.requestFullscreen({ navigationUI: 'hide' }).then(function () {
        if (screen.orientation && screen.orientation.lock) return screen.orientation.lock('landscape');
      }).catch(function () { /* not allowed here: play in the page as it is */ });
    }
    // iOS sends the device's orientation only once the player has allowed it, asked on a tap
    if (phone && window.DeviceOrientationEvent && typeof DeviceOrientationEvent.requestPermission === 'function') {
      DeviceOrientationEvent.requestPermission().then(function (state) {
        if (state !== 'granted') console.log('input: no tilt steering (motion sensor ' + state + ')');
      }).catch(function (e) { console.log('input: no tilt steering (' + e + ')'); });
    }
    // the back gesture needs an entry of ours to step back from, made on a user's action
    history.pushState({ skylane: true }, '');
  }
  ['touchend', 'mouseup', 'keydown'].forEach(function (type) {
    window.addEventListener(type, function () {
      firstTap();
      var audio = Module.skylaneAudioContext && Module.skylaneAudioContext();
      if (audio && audio.state === 'suspended') audio.resume();
    }, true);
  });
  // The latest reading of the phone's orientation, taken by the game each frame. Desktop browsers
  // have the event but no sensor (some send one reading of nulls): only numbers count.
  window.addEventListener('deviceorientation', function (e) {
    if (typeof e.beta !== 'number' || typeof e.gamma !== 'number' || !isFinite(e.beta) || !isFinite(e.gamma)) return;
    Module.skylaneOrientation = { beta: e.beta, gamma: e.gamma };
  });
  window.addEventListener('popstate', function () {
    if (!tapped) return;
    Module.skylaneBackPresses++;
    history.pushState({ skylane: true }, '');
  });
})();

// For the page's tests and any script on it: ask the running game (see skylane_probe in
// platform/host/web_host.cpp).
window.skylaneProbe = function (query) {
  var M = window.Module;
  if (!M || !M.ccall || !M.calledRun) return null;
  return JSON.parse(M.ccall('skylane_probe', 'string', ['string'], [query]));
};
