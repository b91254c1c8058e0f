// Which failed loads send the main window back to its start page: the engine's errors as
// WebKitGTK hands them over (libsoup 3 passes GIO's own), built here without a display.
#include <gtest/gtest.h>

#include "framework/gtk/load_retry.h"

namespace {

// One error as WebKitGTK would hand it over: its domain and code, a name that also serves as its
// message, and whether is_transport_failure must take it for a missing connection.
struct Case {
    const char* name;
    GQuark domain;
    int code;
    bool transport;
};

// Each listed error is built and judged on its own: GIO, resolver, TLS and the engine's transport
// errors count as transport failures, while cancellations, an unknown scheme, a missing file,
// policy and plug-in errors do not.
TEST(LoadFailure, OnlyAMissingConnectionIsRetried) {
    const Case cases[] = {
        {"cut short: Connection terminated unexpectedly", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT,
         true},
        {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
        {"reset", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, true},
        {"no route", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true},
        {"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true},
        {"time-out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true},
        {"name not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
        {"name lookup failed for now", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true},
        {"closed before TLS", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, true},
        {"bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true},
        {"the engine's transport error", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT,
         true},
        {"cancelled by GIO", G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
        {"cancelled by the engine", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false},
        {"unknown scheme", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false},
        {"missing file", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, false},
        {"refused by policy (a download, a blocked navigation)", WEBKIT_POLICY_ERROR,
         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false},
        {"cannot show the response", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE,
         false},
        {"plug-in", WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_FAILED, false},
    };
    for (const Case& c : cases) {
        // The case's name becomes the message, so a failing expectation names its case; the error
        // is freed right after the check.
        GError* error = g_error_new_literal(c.domain, c.code, c.name);
        EXPECT_EQ(fw::gtk_backend::is_transport_failure(error), c.transport) << c.name;
        g_error_free(error);
    }
    // A null error, where no error was reported at all, must not count as a transport failure.
    EXPECT_FALSE(fw::gtk_backend::is_transport_failure(nullptr));
}

}  // namespace
