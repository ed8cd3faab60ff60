/*
 * Holds the two scripts that carry calls between the page and the native side. A call gets a
 * number and a pending promise, travels as JSON text in a cancelable event, and is posted on by
 * the relay. Answers come back through __resolve, __channel and __event, which look up the
 * promise, channel or listeners by number or name. The relay must be listening before the page
 * makes its first call, because an event that nobody cancels counts as a failed call.
 */
#include "bridge/bridge_script.h"

namespace kelpa::bridge {

// An existing __KELPA__ ends the script at once, so a second run neither replaces the pending
// calls nor adds another click listener. An invoke is stored in pending before it is posted, so
// its answer always finds it; a failed post removes it and rejects. listen likewise adds its
// handler before the native side is asked, and takes it out again if that fails. Channel messages
// count from 0: if 1 arrives first it is held, and the arrival of 0 then delivers both in order.
// emit walks a copy, so a handler may unlisten while it runs.
std::string_view bridge_script() {
  static constexpr std::string_view SCRIPT = R"JS((function () {
  'use strict';
  if (window.__KELPA__) return;
  // The native handler exists only in the bridge's own script world: calls cross to its relay
  // as an event, which the relay cancels once it has passed the call on.
  var dispatch = window.dispatchEvent.bind(window);
  function post(text) {
    if (dispatch(new CustomEvent('kelpa:call', { detail: text, cancelable: true }))) {
      throw new Error('the desktop bridge is not available');
    }
  }

  var nextCall = 1;
  var pending = new Map();
  var nextChannel = 1;
  var channels = new Map();
  var nextListener = 1;
  var listeners = new Map();

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      var text;
      try {
        text = JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        reject(String(e));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(text);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }

  function Channel() {
    this.id = nextChannel++;
    this.onmessage = function () {};
    Object.defineProperty(this, '__next', { value: 0, writable: true });
    Object.defineProperty(this, '__held', { value: new Map() });
    channels.set(this.id, this);
  }
  Channel.prototype.toJSON = function () { return '__CHANNEL__:' + this.id; };
  // A settled command's channel is dropped so that neither it nor its handler outlives the run.
  Channel.prototype.release = function () { channels.delete(this.id); };

  function listen(event, handlerFn) {
    var lid = nextListener++;
    var table = listeners.get(event);
    if (!table) { table = new Map(); listeners.set(event, table); }
    table.set(lid, handlerFn);
    return invoke('plugin:event|listen', { event: event, handler: lid }).then(function () {
      return function unlisten() {
        var t = listeners.get(event);
        if (t) t.delete(lid);
        return invoke('plugin:event|unlisten', { event: event, eventId: lid }).catch(function () {});
      };
    }, function (err) {
      table.delete(lid);
      throw err;
    });
  }

  function settle(id, ok, value) {
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value); else p.reject(value);
  }

  // Messages carry their index; hold early ones so onmessage sees them in sending order.
  function deliver(channelId, index, message) {
    var ch = channels.get(channelId);
    if (!ch) return;
    ch.__held.set(index, message);
    while (ch.__held.has(ch.__next)) {
      var m = ch.__held.get(ch.__next);
      ch.__held.delete(ch.__next);
      ch.__next++;
      try { ch.onmessage(m); } catch (e) { console.error(e); }
    }
  }

  function emit(name, payload) {
    var table = listeners.get(name);
    if (!table) return;
    Array.from(table.values()).forEach(function (fn) {
      try { fn(payload); } catch (e) { console.error(e); }
    });
  }

  Object.defineProperty(window, '__KELPA__', {
    value: Object.freeze({
      invoke: invoke,
      Channel: Channel,
      listen: listen,
      __resolve: settle,
      __channel: deliver,
      __event: emit
    }),
    writable: false,
    configurable: false
  });

  // Links meant for a new window, or clicked with Ctrl or Shift, go to the system's handler
  // through the opener instead of navigating the app window.
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    var a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a || !a.href) return;
    if (a.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try { url = new URL(a.href, window.location.href); } catch (err) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) { console.warn(err); });
  });
})();
)JS";
  // The text is a static constant, so the returned view stays valid for the whole run.
  return SCRIPT;
}

// The order inside the call listener matters: the text is posted first and the event cancelled
// after. If posting throws, or the detail is not a string, the event stays uncancelled and the
// page's post() throws, which rejects the promise instead of leaving it waiting. First-view events
// are not cancelled, so their sender learns nothing from them. Their handler is optional, and
// calls work without it.
std::string_view relay_script() {
  static constexpr std::string_view SCRIPT = R"JS((function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelpa;
  if (!handler) return;
  window.addEventListener('kelpa:call', function (e) {
    if (typeof e.detail !== 'string') return;
    handler.postMessage(e.detail);
    e.preventDefault();
  }, true);
  // The portfolio as drawn, which the program shows first when the page is opened again.
  var firstView = window.webkit.messageHandlers.kelpaFirstView;
  if (firstView) {
    window.addEventListener('kelpa:first-view', function (e) {
      if (typeof e.detail === 'string') firstView.postMessage(e.detail);
    }, true);
    // The live page has taken over: the program's picture of the first view may go.
    document.addEventListener('kelpa:first-view-released', function () {
      firstView.postMessage('released');
    }, true);
  }
})();
)JS";
  return SCRIPT;
}

}  // namespace kelpa::bridge
