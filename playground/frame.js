// Linked into every program the playground builds: the program runs in a frame of an origin
// of its own, so its output and its end are posted to the page around it, which shows them.
// GENV_WARN turns on genv's explanations of a beginner's mistakes.
(function () {
  var post = function (message) { window.parent.postMessage(message, '*'); };
  var print = Module.print, printErr = Module.printErr, onExit = Module.onExit, onAbort = Module.onAbort;
  Module.print = function (text) { post({ genv: 'output', stream: 'stdout', text: text }); if (print) print(text); };
  Module.printErr = function (text) { post({ genv: 'output', stream: 'stderr', text: text }); if (printErr) printErr(text); };
  Module.onExit = function (status) { post({ genv: 'exit', status: status }); if (onExit) onExit(status); };
  Module.onAbort = function (what) { post({ genv: 'abort' }); if (onAbort) onAbort(what); };
  // A program that calls nothing of the C library's environment has no ENV.
  Module.preRun = (Module.preRun || []).concat([function () { if (typeof ENV !== 'undefined') ENV.GENV_WARN = '1'; }]);
})();
