// A session bus that hangs: it takes connections and authenticates them, answers a client's
// greeting (Hello) unless started with "silent", and leaves every other call unanswered. Prints
// the address clients connect to, then serves until SIGTERM.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>

namespace {

GDBusMessage* onMessage(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer greets) {
    if (!incoming) return message;
    if (greets && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL &&
        g_strcmp0(g_dbus_message_get_member(message), "Hello") == 0) {
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(s)", ":1.1"));
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
    }
    g_object_unref(message);
    return nullptr;  // dropped: no answer, not even an error
}

gboolean onConnection(GDBusServer*, GDBusConnection* connection, gpointer greets) {
    g_object_ref(connection);  // kept for the life of the process
    g_dbus_connection_add_filter(connection, onMessage, greets, nullptr);
    return TRUE;
}

gboolean onTerm(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    const bool greets = !(argc > 1 && std::strcmp(argv[1], "silent") == 0);
    gchar* guid = g_dbus_generate_guid();
    GError* error = nullptr;
    GDBusServer* server = g_dbus_server_new_sync("unix:tmpdir=/tmp", G_DBUS_SERVER_FLAGS_NONE, guid, nullptr,
                                                 nullptr, &error);
    g_free(guid);
    if (!server) {
        std::fprintf(stderr, "unanswering bus: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(server, "new-connection", G_CALLBACK(onConnection), greets ? server : nullptr);
    g_dbus_server_start(server);
    g_unix_signal_add(SIGTERM, onTerm, loop);
    std::printf("%s\n", g_dbus_server_get_client_address(server));
    std::fflush(stdout);
    g_main_loop_run(loop);
    g_dbus_server_stop(server);
    g_object_unref(server);
    g_main_loop_unref(loop);
    return 0;
}
