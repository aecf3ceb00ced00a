// Linked into every program the playground builds: the program runs in a frame of an origin
// of its own, so its output and its end are posted to the page around it, which shows them.
// GENV_WARN turns on genv's explanations of a beginner's mistakes.
//
// Opened as RUN_URL#script (Check), the frame first says { genv: 'ready' } and waits for
// { genv: 'script', text, timeout, pictures: [{ name, maxBytes }] } from the page, with a
// MessagePort; the program then runs on that script, on the script's own time
// (GENV_SCRIPT). From then on every message goes through the port: the output as in a Run,
// and { genv: 'alive' } when it reads (at most every 100 ms; the page keeps the time
// limit), { genv: 'line', line } for each script line reached and
// { genv: 'picture', name, picture } when a `save` or `shot` line wrote a picture asked
// for, and at the end { genv: 'end', status, aborted, pictures }: the exit status (null when
// it aborted) and each picture asked for by name. A picture is the file's bytes (an
// ArrayBuffer), or 'missing', 'not-plain' or 'too-big'. A page built without scripted input
// (a Run's) says { genv: 'unscripted' } instead of 'ready', and runs as a Run.
(function () {
  var toPage = function (message, transfer) { window.parent.postMessage(message, '*', transfer || []); };
  // Check's messages go through the port the page sends with the script: a port sends at
  // once, where a window's message waits for the frame's next turn, which a program that
  // never reads again never gives.
  var port = null;
  var post = function (message, transfer) {
    if (port) port.postMessage(message, transfer || []);
    else toPage(message, transfer);
  };
  var print = Module.print, printErr = Module.printErr, onExit = Module.onExit, onAbort = Module.onAbort;
  var scripted = location.hash === '#script';
  var asked = [];      // the pictures the page asked for
  var folder = '/';    // where the program started, and its pictures are looked for
  var ended = false;
  var lastAlive = 0;

  // A picture asked for, as the page takes it: a plain file alone, bounded.
  var picture = function (p) {
    var path = folder.replace(/\/$/, '') + '/' + p.name;
    try {
      var st = FS.lstat(path);
      if (!FS.isFile(st.mode)) return 'not-plain';
      if (st.size > p.maxBytes) return 'too-big';
      return FS.readFile(path).buffer;
    } catch (e) {
      return 'missing';
    }
  };
  var moved = function (found) { return typeof found === 'string' ? [] : [found]; };
  var end = function (status, aborted) {
    if (ended) return;
    ended = true;
    var found = {}, buffers = [];
    asked.forEach(function (p) {
      found[p.name] = picture(p);
      buffers = buffers.concat(moved(found[p.name]));
    });
    post({ genv: 'end', status: status, aborted: aborted, pictures: found }, buffers);
  };

  Module.print = function (text) { post({ genv: 'output', stream: 'stdout', text: text }); if (print) print(text); };
  Module.printErr = function (text) { post({ genv: 'output', stream: 'stderr', text: text }); if (printErr) printErr(text); };
  Module.onExit = function (status) {
    if (scripted) end(status, false);
    else if (!ended) post({ genv: 'exit', status: status });
    ended = true;
    if (onExit) onExit(status);
  };
  var aborted = function () {
    if (scripted) end(null, true);
    else if (!ended) post({ genv: 'abort' });
    ended = true;
  };
  Module.onAbort = function (what) {
    aborted();
    if (onAbort) onAbort(what);
  };
  // A trap (a division by zero, memory out of reach) ends the program with an error of
  // its own, not through abort().
  window.addEventListener('error', aborted);
  Module.genvScriptAlive = function () {
    var now = Date.now();
    if (now - lastAlive < 100) return;
    lastAlive = now;
    post({ genv: 'alive' });
  };
  Module.genvScriptLine = function (line) { post({ genv: 'line', line: line }); };
  // Sent as soon as it is written: a program that then never ends still has it checked.
  Module.genvScriptPicture = function (name) {
    asked.forEach(function (p) {
      if (p.name !== name) return;
      var found = picture(p);
      post({ genv: 'picture', name: name, picture: found }, moved(found));
    });
  };

  // main's own status when it returns after a wait (asyncify): Emscripten's start has
  // long returned by then and would end it with the status of its first return, 0.
  // Newer Emscripten calls its exit exitJS; older ones, exit.
  var onRuntimeInitialized = Module.onRuntimeInitialized;
  Module.onRuntimeInitialized = function () {
    var quit = typeof exitJS === 'function' ? exitJS : exit;
    if (typeof Asyncify !== 'undefined')
      Asyncify.asyncPromiseHandlers = { resolve: function (status) { quit(status); }, reject: function (e) { throw e; } };
    if (onRuntimeInitialized) onRuntimeInitialized();
  };

  // A program that calls nothing of the C library's environment has no ENV.
  Module.preRun = (Module.preRun || []).concat([function () {
    if (typeof ENV !== 'undefined') ENV.GENV_WARN = '1';
    if (!scripted) return;
    if (!Module.genvScriptInput) {
      scripted = false;
      toPage({ genv: 'unscripted' });
      return;
    }
    // The program starts once the page has given the script.
    addRunDependency('genv-script');
    var listen = function (event) {
      var m = event.data;
      if (event.source !== window.parent || !m || m.genv !== 'script' || typeof m.text !== 'string') return;
      if (!event.ports || event.ports.length !== 1) return;
      window.removeEventListener('message', listen);
      port = event.ports[0];
      folder = FS.cwd();
      asked = (Array.isArray(m.pictures) ? m.pictures : []).filter(function (p) {
        return p && typeof p.name === 'string' && /^[^/.-][^/]*$/.test(p.name) && p.maxBytes > 0;
      });
      FS.writeFile('/tmp/genv-script.txt', m.text);
      ENV.GENV_SCRIPT = '/tmp/genv-script.txt';
      ENV.GENV_SCRIPT_TIMEOUT = String(Math.max(1, Math.min(1000000, Math.floor(Number(m.timeout)) || 10)));
      removeRunDependency('genv-script');
    };
    window.addEventListener('message', listen);
    toPage({ genv: 'ready' });
  }]);
})();
