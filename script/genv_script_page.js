// The page's side of scripted input in a web page (script/platform_web.cpp): each read, each
// script line reached and each picture a `save` or `shot` line wrote go to the page's
// Module.genvScriptAlive(seconds), Module.genvScriptLine(number) and
// Module.genvScriptPicture(file), where it has them; the page keeps the time limit.
// Module.genvScriptInput is true from the moment the page loads, before the program starts:
// a page without it cannot run its program on a script.
// Linked into every program that links genv::script, with --js-library.
mergeInto(LibraryManager.library, {
  genv_script_alive__postset: "Module['genvScriptInput'] = true;",
  genv_script_alive: function(seconds) {
    if (Module['genvScriptAlive']) Module['genvScriptAlive'](seconds);
  },
  genv_script_line: function(number) {
    if (Module['genvScriptLine']) Module['genvScriptLine'](number);
  },
  genv_script_picture: function(file) {
    if (Module['genvScriptPicture']) Module['genvScriptPicture'](UTF8ToString(file));
  },
});
