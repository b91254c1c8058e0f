// The page side of command calls. A call is a POST to ipc://localhost/<command> whose body is
// the JSON text of the arguments (sent as text) or a raw byte payload (sent as binary, which
// carries no content type). The answer comes back as status 200 with the JSON text of the
// value, or status 400 with the rejection text. Who is calling is not part of the request:
// the backend takes the window and the origin from the engine.
#include <string>

#include "context.h"

namespace fw {

namespace {

// Runs at document start, before any script of the page, so the references it keeps are
// the engine's own even if the page later replaces them.
constexpr const char* PAGE_API_SCRIPT = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__HOST__')) return;
  var fetchRef = window.fetch.bind(window);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var encode = encodeURIComponent;
  var isView = ArrayBuffer.isView;
  var PromiseRef = Promise;

  function payload(args) {
    if (args instanceof ArrayBuffer || isView(args)) return args;
    var text = stringify(args === undefined ? {} : args);
    return text === undefined ? '{}' : text;
  }

  function invoke(command, args) {
    return new PromiseRef(function (resolve, reject) {
      var body;
      try {
        body = payload(args);
      } catch (error) {
        reject(String(error));
        return;
      }
      fetchRef('ipc://localhost/' + encode(String(command)), {
        method: 'POST',
        body: body,
        cache: 'no-store'
      }).then(function (response) {
        return response.text().then(function (text) {
          if (response.status === 200) {
            resolve(text === '' ? null : parse(text));
          } else {
            reject(text);
          }
        });
      }).catch(function (error) {
        reject('IPC request failed: ' + String(error));
      });
    });
  }

  Object.defineProperty(window, '__HOST__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";

}  // namespace

const std::string& global_page_api_script() {
    static const std::string script(PAGE_API_SCRIPT);
    return script;
}

}  // namespace fw
