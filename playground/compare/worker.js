// compare.js in a worker of the page (appended to Emscripten's output): the page posts
// { id, op, ... } and gets { id, ... } back, or { id, error } when the module failed.
//   bound:   { expected }                           -> { bytes }
//   compare: { expected, got, state, tolerance }    -> { matched, differing, got, diff, note }
//   judge:   { end, matched, total }                -> { verdict, endedWell }
//   what:    { end, text, output, line }            -> { what }
//   facts:   {}                                     -> { timedOut, unchecked }
// Pictures are BMP files as ArrayBuffers; got and diff come back null when there is none.
(function () {
  var waiting = [];
  var ready = false;

  // The bytes into the module's memory for one call; freed after it.
  function withBytes(buffers, call) {
    var at = buffers.map(function (b) {
      var bytes = new Uint8Array(b || new ArrayBuffer(0));
      var p = Module._malloc(Math.max(1, bytes.length));
      HEAPU8.set(bytes, p);
      return [p, bytes.length];
    });
    try {
      return call(at);
    } finally {
      at.forEach(function (a) { Module._free(a[0]); });
    }
  }

  function copied(p, n) {
    return n > 0 ? HEAPU8.slice(p, p + n).buffer : null;
  }

  function endArgs(end) {
    end = end || {};
    return [end.started ? 1 : 0, end.killedLate ? 1 : 0, end.exitCode | 0, end.signal | 0, end.cpuLimit ? 1 : 0];
  }

  var ops = {
    bound: function (m) {
      return { bytes: withBytes([m.expected], function (a) { return Module._genv_picture_bound(a[0][0], a[0][1]); }) };
    },
    compare: function (m) {
      withBytes([m.expected, m.got], function (a) {
        Module._genv_compare(a[0][0], a[0][1], m.state | 0, a[1][0], a[1][1], Number(m.tolerance) || 0);
      });
      return {
        matched: Module._genv_compare_matched() !== 0,
        differing: Module._genv_compare_differing(),
        got: copied(Module._genv_compare_got(), Module._genv_compare_got_size()),
        diff: copied(Module._genv_compare_diff(), Module._genv_compare_diff_size()),
        note: UTF8ToString(Module._genv_compare_note()),
      };
    },
    judge: function (m) {
      var e = endArgs(m.end);
      return {
        verdict: UTF8ToString(Module._genv_judge.apply(null, e.concat([m.matched | 0, m.total | 0]))),
        endedWell: Module._genv_ended_well.apply(null, e) !== 0,
      };
    },
    what: function (m) {
      var strings = [String(m.text), String(m.output)].map(function (t) { return new TextEncoder().encode(t).buffer; });
      return {
        what: withBytes(strings, function (a) {
          return UTF8ToString(Module._genv_what_happened.apply(null, endArgs(m.end).concat([a[0][0], a[0][1], a[1][0], a[1][1], m.line | 0])));
        }),
      };
    },
    facts: function () {
      return { timedOut: Module._genv_timed_out_status(), unchecked: UTF8ToString(Module._genv_unchecked_verdict()) };
    },
  };

  function answer(m) {
    var reply;
    try {
      if (!m || typeof m !== 'object' || !ops.hasOwnProperty(m.op)) throw new Error('no such request');
      reply = ops[m.op](m);
    } catch (e) {
      reply = { error: String(e && e.message || e) };
    }
    reply.id = m && m.id;
    var moved = [reply.got, reply.diff].filter(function (b) { return b; });
    postMessage(reply, moved);
  }

  Module.onRuntimeInitialized = function () {
    ready = true;
    waiting.splice(0).forEach(answer);
  };
  self.onmessage = function (event) {
    if (ready) answer(event.data);
    else waiting.push(event.data);
  };
})();
