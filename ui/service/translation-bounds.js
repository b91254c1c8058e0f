// Puts time limits on the service page's translation calls, so that a stalled detector,
// on-device model or server request cannot leave a message "translating" for ever, and
// translates a file message's caption rather than its file name.
//
// The page's functions are looked up and replaced by their bare names: that reaches them
// whether the page declared them as functions (window properties) or with let.
(function () {
  'use strict';
  if (location.origin !== '@SERVICE_ORIGIN@' || window.top !== window) {
    return;
  }

  var DETECT_LIMIT_MS = 2500;
  var ON_DEVICE_LIMIT_MS = 5000;
  var TRANSLATE_REQUEST_LIMIT_MS = 20000;
  var TRANSLATE_PATH = '/api/translate';

  // Settles with the operation's outcome, or with expired()'s once the limit passes first.
  // The operation keeps running after that; its outcome is simply dropped.
  function bounded(operation, milliseconds, expired) {
    return new Promise(function (resolve, reject) {
      var settled = false;
      var timer = setTimeout(function () {
        if (settled) {
          return;
        }
        settled = true;
        try {
          resolve(expired());
        } catch (error) {
          reject(error);
        }
      }, milliseconds);
      Promise.resolve()
        .then(operation)
        .then(
          function (value) {
            if (settled) {
              return;
            }
            settled = true;
            clearTimeout(timer);
            resolve(value);
          },
          function (error) {
            if (settled) {
              return;
            }
            settled = true;
            clearTimeout(timer);
            reject(error);
          }
        );
    });
  }

  function trimmedText(value) {
    return value === undefined || value === null ? '' : String(value).trim();
  }

  function fileCaption(message, plainText) {
    var caption = trimmedText(plainText(message));
    if (caption === '' || caption === 'file' || caption === trimmedText(message.mediaName)) {
      return '';
    }
    return caption;
  }

  function isUncaptionedFile(message) {
    return (
      message !== null &&
      typeof message === 'object' &&
      message.kind === 'file' &&
      typeof message.communityText !== 'string'
    );
  }

  function wrapSourceText() {
    if (typeof translationSourceText !== 'function' || typeof messagePlainText !== 'function') {
      return;
    }
    var original = translationSourceText;
    var plainText = messagePlainText;
    translationSourceText = function (message) {
      if (isUncaptionedFile(message)) {
        return fileCaption(message, plainText);
      }
      return original.apply(this, arguments);
    };
  }

  function boundedWrapper(original, milliseconds, expiredValue) {
    return function () {
      var receiver = this;
      var args = arguments;
      return bounded(
        function () {
          return original.apply(receiver, args);
        },
        milliseconds,
        function () {
          return expiredValue;
        }
      );
    };
  }

  function wrapDetectSourceLanguage() {
    if (typeof detectSourceLanguage !== 'function') {
      return;
    }
    detectSourceLanguage = boundedWrapper(detectSourceLanguage, DETECT_LIMIT_MS, 'auto');
  }

  function wrapTranslateOnDevice() {
    if (typeof translateOnDevice !== 'function') {
      return;
    }
    translateOnDevice = boundedWrapper(translateOnDevice, ON_DEVICE_LIMIT_MS, null);
  }

  function translationFailedText() {
    try {
      if (typeof t === 'function') {
        var text = t('translate.failed');
        if (typeof text === 'string' && text !== '') {
          return text;
        }
      }
    } catch (error) {
      // A broken translation table still deserves a readable message.
    }
    return 'Translation failed';
  }

  function isAbortSignal(value) {
    return (
      value !== null &&
      typeof value === 'object' &&
      typeof value.aborted === 'boolean' &&
      typeof value.addEventListener === 'function'
    );
  }

  function boundedTranslateRequest(original, receiver, path, options) {
    var controller = new AbortController();
    var callerSignal = isAbortSignal(options.signal) ? options.signal : null;
    var onCallerAbort = null;
    if (callerSignal && callerSignal.aborted) {
      controller.abort(callerSignal.reason);
    } else if (callerSignal) {
      onCallerAbort = function () {
        controller.abort(callerSignal.reason);
      };
      callerSignal.addEventListener('abort', onCallerAbort, { once: true });
    }
    var request = Object.assign({}, options, { signal: controller.signal });
    var result = bounded(
      function () {
        return original.call(receiver, path, request);
      },
      TRANSLATE_REQUEST_LIMIT_MS,
      function () {
        controller.abort();
        throw new Error(translationFailedText());
      }
    );
    var release = function () {
      if (onCallerAbort) {
        callerSignal.removeEventListener('abort', onCallerAbort);
      }
    };
    result.then(release, release);
    return result;
  }

  function wrapApi() {
    if (typeof api !== 'function') {
      return;
    }
    var original = api;
    api = function (path, options) {
      var given = options === undefined || options === null ? {} : options;
      if (path !== TRANSLATE_PATH) {
        return original.call(this, path, given);
      }
      return boundedTranslateRequest(original, this, path, given);
    };
  }

  // One page function that cannot be replaced (a const binding) must not keep the others
  // from being wrapped.
  function attempt(step) {
    try {
      step();
    } catch (error) {
      // Left as the page defined it.
    }
  }

  function install() {
    attempt(wrapSourceText);
    attempt(wrapDetectSourceLanguage);
    attempt(wrapTranslateOnDevice);
    attempt(wrapApi);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', install, { once: true });
  } else {
    install();
  }
})();
