// The page's side of genv's web platform (src/platform_web.cpp): one handler per kind of
// input (keys, typed text, mouse, touch, wheel, timer), the canvas shown crisp, and the
// wait that the first input ends. Linked into every page with --js-library.
mergeInto(LibraryManager.library, {
  $genvPage__deps: ['$runtimeKeepalivePush', '$runtimeKeepalivePop', '$callUserCallback'],
  $genvPage: {
    wake: null,       // resumes the program while it waits for an event
    timer: 0,
    image: null,
    ratio: 0,         // the device pixel ratio the canvas was last fitted to
    keys: null,       // the text field that receives typed text
    nameAt: 0,        // where the program reads a key's name: ASCII, ending in a zero
    nameRoom: 0,      // and how many bytes it has there

    // The program is resumed as soon as its input has come, not on a timer's next turn.
    // A call through callUserCallback lets the page learn when main returns.
    resume: function() {
      const wake = genvPage.wake;
      if (!wake) return;
      genvPage.wake = null;
      runtimeKeepalivePop();
      callUserCallback(wake);
    },

    // A key to the program: its name (KeyboardEvent.code, or what a keypad key stands
    // for), the character it types (0: none) and whether Control is held. The name goes
    // through the program's buffer; one that does not fit, or is not ASCII, goes as none.
    sendKey: function(down, name, ch, ctrl) {
      const fits = name.length < genvPage.nameRoom && /^[\x20-\x7e]*$/.test(name);
      const n = fits ? name.length : 0;
      for (let i = 0; i < n; ++i) HEAPU8[genvPage.nameAt + i] = name.charCodeAt(i);
      HEAPU8[genvPage.nameAt + n] = 0;
      Module['_genv_web_key'](down, ch, ctrl);
    },

    // Pages hand the program one kind of input each; each wakes it.
    key: function(down, name, ch, ctrl) {
      genvPage.sendKey(down, name, ch, ctrl);
      genvPage.resume();
    },
    // Text that no key press typed (an input method, an on-screen keyboard, a paste):
    // each character as a key that types it (whose release is not reported).
    text: function(data) {
      for (const ch of data || '') genvPage.sendKey(1, '', ch.codePointAt(0), 0);
      genvPage.resume();
    },
    motion: function(x, y) {
      Module['_genv_web_motion'](x, y);
      genvPage.resume();
    },
    button: function(down, button, x, y) {
      Module['_genv_web_button'](down, button, x, y);
      genvPage.resume();
    },
    tick: function() {
      Module['_genv_web_tick']();
      genvPage.resume();
    },

    // Canvas pixels as whole device pixels: the largest whole number of device pixels per
    // canvas pixel near the page's ratio that still fits the page's width. A canvas wider
    // than the page even at one is shrunk to the page's width, its shape kept, and smoothed:
    // whole pixels would drop rows and columns.
    fit: function() {
      const canvas = Module['canvas'];
      if (!canvas.width) return;
      const ratio = genvPage.ratio = window.devicePixelRatio || 1;
      const room = document.documentElement.clientWidth - 2 * canvas.offsetLeft;
      let scale = Math.max(1, Math.round(ratio));
      while (scale > 1 && canvas.width * scale / ratio > room) --scale;
      let width = canvas.width * scale / ratio;
      const shrunk = room > 0 && width > room;
      if (shrunk) width = room;
      canvas.style.width = width + 'px';
      canvas.style.height = canvas.height * width / canvas.width + 'px';
      canvas.style.imageRendering = shrunk ? 'auto' : '';
    },
    // A page moved to another screen or zoomed gets a new ratio: fit again, and listen
    // for the next change.
    watchRatio: function() {
      const query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      query.addEventListener('change', () => {
        genvPage.fit();
        genvPage.watchRatio();
      }, {once: true});
    },
    // A point on the page to a canvas pixel, however large the canvas is shown.
    at: function(clientX, clientY) {
      const canvas = Module['canvas'];
      const r = canvas.getBoundingClientRect();
      if (!r.width || !r.height) return [0, 0];
      return [Math.floor((clientX - r.left) * canvas.width / r.width),
        Math.floor((clientY - r.top) * canvas.height / r.height)];
    },
  },

  genv_listen__deps: ['$genvPage'],
  genv_listen: function(nameAt, nameRoom) {
    genvPage.nameAt = nameAt;
    genvPage.nameRoom = nameRoom;
    const canvas = Module['canvas'];
    const running = () => !Module['genvEnded'];
    // Typed text arrives in a text field: the one kind of element an input method or an
    // on-screen keyboard types into. It sits under the canvas, out of sight.
    const keys = genvPage.keys = document.createElement('textarea');
    keys.setAttribute('autocapitalize', 'off');
    keys.setAttribute('autocomplete', 'off');
    keys.setAttribute('autocorrect', 'off');
    keys.setAttribute('spellcheck', 'false');
    keys.setAttribute('aria-label', 'Keyboard input for the program');
    keys.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;border:0;padding:0;resize:none;';
    canvas.after(keys);
    const focus = () => keys.focus({preventScroll: true});

    // Keys: the whole page listens, so that no click is needed first; auto-repeat is
    // dropped, and the browser's own use of a key (F5, Tab, Space, Backspace) is not made.
    // A key an input method is busy with types through the text field instead.
    // A key goes by its place on the keyboard, except on the keypad: with Num Lock off a
    // keypad key types nothing and goes by the key it stands for ("ArrowUp", "Home").
    const nameOf = e => e.location == 3 && [...e.key].length > 1 ? e.key : e.code;
    window.addEventListener('keydown', e => {
      if (!running() || e.isComposing || e.keyCode == 229) return;
      e.preventDefault();
      if (e.repeat) return;
      const ch = [...e.key].length == 1 ? e.key.codePointAt(0) : 0;
      genvPage.key(1, nameOf(e), ch, e.ctrlKey ? 1 : 0);
    });
    window.addEventListener('keyup', e => {
      if (!running() || e.isComposing || e.keyCode == 229) return;
      e.preventDefault();
      genvPage.key(0, nameOf(e), 0, 0);
    });
    keys.addEventListener('beforeinput', e => {
      if (!running()) return;
      // Composed text is taken whole when the composition ends.
      if (e.inputType == 'insertCompositionText') return;
      e.preventDefault();
      if (e.inputType == 'insertText' || e.inputType == 'insertReplacementText' || e.inputType == 'insertFromPaste')
        genvPage.text(e.data || (e.dataTransfer && e.dataTransfer.getData('text/plain')));
      else if (e.inputType == 'insertLineBreak' || e.inputType == 'insertParagraph')
        genvPage.text('\r');
      // An on-screen keyboard's Backspace often comes as a deletion only.
      else if (e.inputType == 'deleteContentBackward') {
        genvPage.key(1, 'Backspace', 0, 0);
        genvPage.key(0, 'Backspace', 0, 0);
      }
    });
    keys.addEventListener('compositionend', e => {
      if (running()) genvPage.text(e.data);
      keys.value = '';
    });
    // Ctrl+W and closing the tab cannot be stopped, only questioned.
    window.addEventListener('beforeunload', e => {
      if (running()) e.preventDefault();
    });

    canvas.addEventListener('mousemove', e => genvPage.motion(...genvPage.at(e.clientX, e.clientY)));
    canvas.addEventListener('mousedown', e => {
      e.preventDefault();  // the text field keeps the focus
      focus();
      genvPage.button(1, e.button + 1, ...genvPage.at(e.clientX, e.clientY));
    });
    canvas.addEventListener('mouseup', e => genvPage.button(0, e.button + 1, ...genvPage.at(e.clientX, e.clientY)));
    // The wheel is buttons 4 (up) and 5 (down), pressed and released at once.
    canvas.addEventListener('wheel', e => {
      e.preventDefault();
      if (e.deltaY == 0) return;
      const [x, y] = genvPage.at(e.clientX, e.clientY);
      const button = e.deltaY < 0 ? 4 : 5;
      genvPage.button(1, button, x, y);
      genvPage.button(0, button, x, y);
    }, {passive: false});
    canvas.addEventListener('contextmenu', e => e.preventDefault());

    // Touch: one finger is the left button, held while it moves. The page neither scrolls
    // nor makes mouse events of it. A tap brings up the on-screen keyboard.
    let finger = null, moved = false, startX = 0, startY = 0;
    const touchOf = e => [...e.changedTouches].find(t => t.identifier === finger);
    canvas.addEventListener('touchstart', e => {
      e.preventDefault();
      if (finger !== null) return;
      const t = e.changedTouches[0];
      finger = t.identifier;
      moved = false;
      startX = t.clientX;
      startY = t.clientY;
      const [x, y] = genvPage.at(t.clientX, t.clientY);
      genvPage.motion(x, y);
      genvPage.button(1, 1, x, y);
    }, {passive: false});
    canvas.addEventListener('touchmove', e => {
      e.preventDefault();
      const t = touchOf(e);
      if (!t) return;
      if (Math.abs(t.clientX - startX) > 8 || Math.abs(t.clientY - startY) > 8) moved = true;
      genvPage.motion(...genvPage.at(t.clientX, t.clientY));
    }, {passive: false});
    const lift = e => {
      e.preventDefault();
      const t = touchOf(e);
      if (!t) return;
      finger = null;
      genvPage.button(0, 1, ...genvPage.at(t.clientX, t.clientY));
      if (!moved && e.type == 'touchend') focus();
    };
    canvas.addEventListener('touchend', lift, {passive: false});
    canvas.addEventListener('touchcancel', lift, {passive: false});

    window.addEventListener('resize', genvPage.fit);
    genvPage.watchRatio();
    focus();
  },

  genv_ended__deps: ['$genvPage'],
  genv_ended: function() {
    Module['genvEnded'] = true;
    if (genvPage.timer) clearInterval(genvPage.timer);
    genvPage.timer = 0;
  },

  // Waits for the next event: the page runs its handlers meanwhile, and the first input
  // resumes the program. The runtime is kept alive while it waits.
  genv_wait__deps: ['$genvPage', '$Asyncify'],
  genv_wait: function() {
    Asyncify.handleSleep(wakeUp => {
      runtimeKeepalivePush();
      genvPage.wake = wakeUp;
    });
  },

  genv_size__deps: ['$genvPage'],
  genv_size: function(w, h) {
    const canvas = Module['canvas'];
    canvas.width = w;
    canvas.height = h;
    Module['genvContext'] = canvas.getContext('2d', {alpha: false});
    genvPage.image = null;
    genvPage.fit();
  },

  genv_screen_w: function() { return window.innerWidth; },
  genv_screen_h: function() { return window.innerHeight; },

  // One copy of the window's bytes to the canvas, no work per pixel in JavaScript.
  genv_show__deps: ['$genvPage'],
  genv_show: function(rgba, w, h) {
    const ctx = Module['genvContext'];
    if (!ctx || w == 0 || h == 0) return;
    // Not every change of ratio is announced: each picture checks.
    if (window.devicePixelRatio !== genvPage.ratio) genvPage.fit();
    // One ImageData over the memory, made again for a new window or when the memory has
    // grown, which gives it a new buffer.
    let img = genvPage.image;
    if (!img || img.data.buffer !== HEAPU8.buffer || img.data.byteOffset !== rgba || img.width != w || img.height != h)
      img = genvPage.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, w * h * 4), w, h);
    ctx.putImageData(img, 0, 0);
    // For tests and measurements: how many pictures were shown.
    Module['genvFrames'] = (Module['genvFrames'] || 0) + 1;
  },

  genv_interval__deps: ['$genvPage'],
  genv_interval: function(ms) {
    if (genvPage.timer) clearInterval(genvPage.timer);
    genvPage.timer = ms > 0 ? setInterval(genvPage.tick, ms) : 0;
  },

  genv_title: function(title) { document.title = UTF8ToString(title); },

  genv_cursor: function(show) { Module['canvas'].style.cursor = show ? '' : 'none'; },

  // A saved file is offered as a download under the canvas, the newest first.
  genv_offer__deps: ['$FS'],
  genv_offer: function(name) {
    const file = UTF8ToString(name);
    const url = URL.createObjectURL(new Blob([FS.readFile(file)], {type: 'image/bmp'}));
    const list = document.getElementById('saved');
    if (!list) return;
    let link = [...list.querySelectorAll('a')].find(a => a.dataset.file == file);
    if (!link) {
      link = document.createElement('a');
      link.dataset.file = file;
      link.download = file.split('/').pop();
      link.textContent = 'Download ' + link.download;
      list.prepend(link);
    } else {
      URL.revokeObjectURL(link.href);
    }
    link.href = url;
  },
});
