// Which navigations the window's navigation hook hears of: those of its page, the main frame.
//
// WebKitGTK asks before the navigation of any frame and does not say which frame it is for:
// a frame's first load, a link followed inside a frame and a link followed in the page look
// alike. What the engine does tell:
//  - the response decision marks the main frame's main resource, but only once the server
//    has answered the request;
//  - for a server redirect of a main-frame load, the view already shows the new address when
//    the engine asks about it (for a frame's redirect it still shows the page);
//  - a content script sees trusted DOM events in its own frame, and its messages travel the
//    same ordered connection as the engine's questions: a link the user follows or a form
//    the user submits is reported before the engine asks about the navigation it starts.
//
// So a navigation is decided thus:
//  - main frame known at the request (the program's own load, a main-frame redirect, a link
//    or form the user activated in any frame, aimed at the main frame): the hook answers at
//    once, before anything is requested;
//  - otherwise, when the scheme's load gets a response (http, https, data, blob and the
//    framework's schemes): the load goes ahead and the hook answers at the response, for the
//    main frame's main resource only; frames load as the page has them. The cost: a
//    main-frame navigation that a script starts (a location change, form.submit(), a reload
//    or a history step) reaches its server before the hook can refuse it; what the server
//    sends is never shown. Such a load that fails before any
//    response (an unreachable server) goes to the hook at its failure;
//  - about:blank and about:srcdoc: every new frame starts with one and their loads get no
//    response decision, so without a user's gesture they load without the hook; after a
//    gesture the hook answers at once (a frame's script could otherwise blank the page on
//    the user's click). The cost: a frame that a click handler sends to about:blank stays
//    where it was, and the page's own script can still blank itself without a gesture. The
//    engine does say which address the main frame committed to, so such a blank page is
//    judged there instead (web_process.cpp), and a refused one sends the window back to its
//    start page;
//  - any other scheme (mailto:, tel:, ...) loads nothing in any frame and gets no response:
//    the hook answers at once when the user's gesture started the navigation, whichever
//    frame it came from. Without one, a script of some frame asked: such a navigation is
//    refused without the hook, so that no embedded page can hand addresses to the system's
//    handlers on its own; a main-frame script doing so without a gesture is refused too.
// javascript: addresses never reach the hook: the engine runs them without asking.
#include <string>
#include <string_view>

#include "framework/local_origins.h"
#include "gtk_runtime.h"
#include "signal_glue.h"

namespace fw::gtk_backend {

namespace {

constexpr const char* SCRIPT_WORLD = "fw-navigation";
constexpr const char* ACTIVATION_CHANNEL = "activation";

// Runs in a private script world, so no page script can reach its listeners or forge its
// messages; page scripts can still clobber DOM names, hence the prototype calls. It reports
// every trusted click and submission: the ones aimed at the main frame with their address,
// the others as "none", which clears an older report that led nowhere.
constexpr const char* ACTIVATION_SCRIPT = R"JS((function () {
  'use strict';
  var channel = window.webkit.messageHandlers.activation;
  var getAttribute = Element.prototype.getAttribute;
  var hasAttribute = Element.prototype.hasAttribute;
  var querySelector = Document.prototype.querySelector;
  var documentUrl = Object.getOwnPropertyDescriptor(Document.prototype, 'URL').get;
  var baseUrl = Object.getOwnPropertyDescriptor(Node.prototype, 'baseURI').get;

  function report(kind, url) {
    channel.postMessage(kind + ' ' + url);
  }

  function baseTarget() {
    var base = querySelector.call(document, 'base[target]');
    return base ? getAttribute.call(base, 'target') : '';
  }

  // Whether a target name given in this frame means the main frame.
  function meansMainFrame(target) {
    var name = (target || '').toLowerCase();
    if (name === '' || name === '_self') return window === window.top;
    if (name === '_top') return true;
    if (name === '_parent') return window.parent === window.top;
    return false;
  }

  function followedLink(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (!(node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement)) continue;
      return hasAttribute.call(node, 'href') ? node : null;
    }
    return null;
  }

  function plainClick(event) {
    return event.button === 0 && !event.ctrlKey && !event.metaKey && !event.shiftKey &&
        !event.altKey;
  }

  function onClick(event) {
    var link = followedLink(event);
    var target = link ? getAttribute.call(link, 'target') || baseTarget() : '';
    if (link && plainClick(event) && meansMainFrame(target)) {
      report('link', link.href);
      return;
    }
    report('none', '');
  }

  function formAction(form, submitter) {
    var byButton = submitter && hasAttribute.call(submitter, 'formaction');
    var action = byButton ? getAttribute.call(submitter, 'formaction')
                          : getAttribute.call(form, 'action');
    if (!action) return documentUrl.call(document);
    return new URL(action, baseUrl.call(document)).href;
  }

  function formTarget(form, submitter) {
    if (submitter && hasAttribute.call(submitter, 'formtarget')) {
      return getAttribute.call(submitter, 'formtarget');
    }
    return getAttribute.call(form, 'target') || baseTarget();
  }

  function onSubmit(event) {
    var form = event.target, submitter = event.submitter;
    if (meansMainFrame(formTarget(form, submitter))) {
      report('form', formAction(form, submitter));
      return;
    }
    report('none', '');
  }

  function trusted(handler) {
    return function (event) {
      if (!event.isTrusted) return;
      try {
        handler(event);
      } catch (error) {
        report('none', '');
      }
    };
  }

  window.addEventListener('click', trusted(onClick), true);
  window.addEventListener('submit', trusted(onSubmit), true);
})();
)JS";

enum class HookTiming {
    Now,         // the hook answers before anything is requested
    AtResponse,  // the hook answers when the main frame's main resource arrives
    Never,       // a frame's blank start: it loads without the hook
    Refused,     // neither the main frame's nor the user's doing: refused without the hook
};

std::string without_fragment(std::string_view uri) {
    return std::string(uri.substr(0, uri.find('#')));
}

std::string without_query(std::string_view uri) {
    return std::string(uri.substr(0, uri.find_first_of("?#")));
}

std::string scheme_of(const std::string& uri) {
    GCharPtr scheme(g_uri_parse_scheme(uri.c_str()));
    return scheme ? std::string(scheme.get()) : std::string();
}

// Schemes whose loads reach a response decision, where the main frame shows itself.
bool gets_response(const std::string& scheme) {
    return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob" ||
           scheme == LOCAL_SCHEME || scheme == IPC_SCHEME;
}

bool is_blank_frame_start(const std::string& uri) {
    std::string bare = without_query(uri);
    return bare == "about:blank" || bare == "about:srcdoc";
}

std::string view_uri(WebKitWebView* webview) {
    const char* uri = webkit_web_view_get_uri(webview);
    return uri != nullptr ? uri : "";
}

bool matches(const MainFrameActivation& activation, WebKitNavigationType type,
             const std::string& uri) {
    if (activation.kind == MainFrameActivation::Kind::Link) {
        return type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && uri == activation.url;
    }
    // A GET form replaces the action's query with the form's fields.
    bool submitted = type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                     type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
    return submitted && without_query(uri) == without_query(activation.url);
}

bool takes_activation(NavigationState& state, WebKitNavigationAction* action,
                      const std::string& uri) {
    if (!state.activation || !webkit_navigation_action_is_user_gesture(action))
        return false;
    if (!matches(*state.activation, webkit_navigation_action_get_navigation_type(action), uri))
        return false;
    state.activation.reset();
    return true;
}

bool takes_own_load(NavigationState& state, const std::string& uri) {
    if (state.own_load != uri)
        return false;
    state.own_load.reset();
    return true;
}

// A frame redirected to the very address the page shows passes for the main frame; the hook
// then answers for the page's own address.
bool is_main_frame_request(NavigationState& state, WebKitWebView* webview,
                           WebKitNavigationAction* action, const std::string& uri) {
    if (webkit_navigation_action_is_redirect(action))
        return view_uri(webview) == uri;
    return takes_own_load(state, uri) || takes_activation(state, action, uri);
}

HookTiming hook_timing(NavigationState& state, WebKitWebView* webview,
                       WebKitNavigationAction* action, const std::string& uri) {
    if (is_main_frame_request(state, webview, action, uri))
        return HookTiming::Now;
    if (gets_response(scheme_of(uri)))
        return HookTiming::AtResponse;
    bool gesture = webkit_navigation_action_is_user_gesture(action);
    // A frame's own start needs no gesture; one the user's gesture set off may be a script
    // taking the main frame away from the page, so the hook judges it.
    if (is_blank_frame_start(uri) && !gesture)
        return HookTiming::Never;
    if (gesture)
        return HookTiming::Now;
    return HookTiming::Refused;
}

// Asks the hook and remembers an allowed address for the response that follows.
bool hook_allows(GtkRuntime& runtime, NativeWindow& window, const std::string& uri) {
    if (!runtime.on_navigation(window.label(), uri))
        return false;
    window.navigation.allowed = without_fragment(uri);
    return true;
}

std::optional<MainFrameActivation> parse_activation(std::string_view message) {
    size_t space = message.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    std::string_view kind = message.substr(0, space);
    std::string url(message.substr(space + 1));
    if (url.empty())
        return std::nullopt;
    if (kind == "link")
        return MainFrameActivation{MainFrameActivation::Kind::Link, std::move(url)};
    if (kind == "form")
        return MainFrameActivation{MainFrameActivation::Kind::Form, std::move(url)};
    return std::nullopt;
}

std::string message_text(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value))
        return {};
    GCharPtr text(jsc_value_to_string(value));
    return text ? std::string(text.get()) : std::string();
}

void on_activation(const SignalTarget& target, WebKitUserContentManager*,
                   WebKitJavascriptResult* result) {
    NativeWindow* window = target.runtime->native_window(target.label);
    if (window == nullptr)
        return;
    window->navigation.activation = parse_activation(message_text(result));
}

// Left alone, WebKitGTK drops a response it cannot show unless the server marks it as an
// attachment. Like other browsers we download it instead; the window's download hook then
// decides whether it may. Everything else keeps the engine's own decision.
gboolean decide_content(WebKitResponsePolicyDecision* decision) {
    if (webkit_response_policy_decision_is_mime_type_supported(decision))
        return FALSE;
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

bool is_decided_elsewhere(const GError* error) {
    return g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

}  // namespace

std::string request_uri(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri != nullptr ? uri : "";
}

void watch_main_frame_activations(GtkRuntime& runtime, WebKitUserContentManager* content,
                                  const std::string& label) {
    std::string signal = std::string("script-message-received::") + ACTIVATION_CHANNEL;
    connect_signal(content, signal.c_str(), &on_activation, SignalTarget{&runtime, label});
    webkit_user_content_manager_register_script_message_handler_in_world(
        content, ACTIVATION_CHANNEL, SCRIPT_WORLD);
    UserScriptPtr script(webkit_user_script_new_for_world(
        ACTIVATION_SCRIPT, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, SCRIPT_WORLD, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

void load_main_frame(GtkRuntime& runtime, NativeWindow& window, const std::string& url) {
    runtime.drop_waiting_return(window.label());
    retry_after_load_requested(window);
    webkit_web_view_load_uri(window.webview(), url.c_str());
    // The engine's spelling of the address, which its question about this load will carry.
    window.navigation.own_load = view_uri(window.webview());
}

gboolean decide_navigation(GtkRuntime& runtime, const std::string& label, WebKitWebView* webview,
                           WebKitNavigationPolicyDecision* navigation) {
    auto* decision = WEBKIT_POLICY_DECISION(navigation);
    NativeWindow* window = runtime.native_window(label);
    // A window on its way out, or not yet recorded, has no hook to ask.
    if (window == nullptr)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    std::string uri = request_uri(action);
    HookTiming timing = hook_timing(window->navigation, webview, action, uri);
    bool allowed = timing == HookTiming::AtResponse || timing == HookTiming::Never ||
                   (timing == HookTiming::Now && hook_allows(runtime, *window, uri));
    if (allowed) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

gboolean decide_response(GtkRuntime& runtime, const std::string& label,
                         WebKitResponsePolicyDecision* response) {
    NativeWindow* window = runtime.native_window(label);
    if (window == nullptr || !webkit_response_policy_decision_is_main_frame_main_resource(response))
        return decide_content(response);
    const char* text =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    std::string uri = text != nullptr ? text : "";
    // Asked at the request already: the hook hears of each navigation once.
    bool allowed =
        window->navigation.allowed == without_fragment(uri) || hook_allows(runtime, *window, uri);
    if (!allowed) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(response));
        return TRUE;
    }
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
    retry_after_main_response(*window, answer);
    // An answer without content is neither shown nor saved, whatever its type, as in browsers.
    if (answers_without_page(answer)) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(response));
        return TRUE;
    }
    return decide_content(response);
}

bool hook_allowed(const NavigationState& state, const std::string& uri) {
    return state.allowed == without_fragment(uri);
}

bool hook_blocks_failed_load(GtkRuntime& runtime, const std::string& label, WebKitLoadEvent event,
                             const char* uri, const GError* error) {
    // Past the commit the hook had its say; before it, only a load left to its response can
    // still be unseen.
    if (event == WEBKIT_LOAD_COMMITTED || uri == nullptr || is_decided_elsewhere(error))
        return false;
    NativeWindow* window = runtime.native_window(label);
    if (window == nullptr || !gets_response(scheme_of(uri)))
        return false;
    if (window->navigation.allowed == without_fragment(uri))
        return false;
    return !hook_allows(runtime, *window, uri);
}

}  // namespace fw::gtk_backend
