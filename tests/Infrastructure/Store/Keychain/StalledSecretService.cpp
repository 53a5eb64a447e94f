/*
 * Plays a Secret Service with one locked collection and one locked item, whose unlock prompt is
 * accepted but never completes. start() forks a child that registers the objects on the given bus,
 * takes the service's name and then answers calls from a GLib main loop. The child reports to the
 * parent through a pipe, one letter per event: 'r' when ready, 'u' for an unlock, 'p' for a
 * prompt. The parent's waiting functions consume that one stream in order, so an event read by one
 * is gone for the next. The destructor kills and reaps the child.
 */
#include "StalledSecretService.h"

#include <gio/gio.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LQBatchRename::KeychainTesting {

namespace {

// GDBus checks calls and replies against these signatures, so each one must agree with the tuple
// methodCall builds: Unlock's two outputs "ao" and "o" match its "(@aoo)". A method or property
// not listed here never reaches the handlers.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/><arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="CreateCollection">
      <arg type="a{sv}" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/><arg type="b" direction="in"/>
      <arg type="o" direction="out"/><arg type="o" direction="out"/>
    </method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret"><arg type="o" direction="in"/><arg type="(oayays)" direction="out"/></method>
    <method name="Delete"><arg type="o" direction="out"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

constexpr const char* kService = "/org/freedesktop/secrets";
constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";
constexpr const char* kStalledSecretServiceItem = "/org/freedesktop/secrets/collection/login/1";
constexpr const char* kPrompt = "/org/freedesktop/secrets/prompt/1";
constexpr const char* kSession = "/org/freedesktop/secrets/session/1";

// The pipe's write end, set only in the forked child and before serve() runs; the parent's copy
// stays -1.
int g_events = -1;

// One byte per event, so events can't be split or merged. The result is dropped because the child
// has nobody else to tell.
void report(char event) { [[maybe_unused]] const ssize_t n = ::write(g_events, &event, 1); }

// The builder is given its type up front, so an empty list still yields a valid "ao". The result
// is floating, and the "@ao" in the callers' tuples takes it over.
GVariant* paths(std::initializer_list<const char*> items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const char* item : items) g_variant_builder_add(&builder, "o", item);
    return g_variant_builder_end(&builder);
}

// One handler serves every interface and goes by the method name alone, which works because no two
// interfaces in the XML share a method name. It keeps no state, so nothing is ever unlocked.
void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer) {
    const std::string name = method;
    if (name == "OpenSession") {
        const gchar* algorithm = nullptr;
        GVariant* input = nullptr;
        // "&s" borrows the string from the parameters while "v" hands out a new reference, so only
        // the latter is released.
        g_variant_get(parameters, "(&sv)", &algorithm, &input);
        g_variant_unref(input);
        // libsecret asks for an encrypted session first; NotSupported is its cue to try again with
        // "plain", which spares this service the key exchange.
        if (std::strcmp(algorithm, "plain") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                       "only plain sessions");
            return;
        }
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")), kSession));
    } else if (name == "SearchItems") {
        // The first list is for unlocked matches and the second for locked ones, so any search
        // finds the item but needs an unlock to read it.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@ao)", paths({}), paths({kStalledSecretServiceItem})));
    } else if (name == "Unlock") {
        // Reported before the reply, so the event is in the pipe by the time the client learns of
        // its prompt.
        report('u');
        // Nothing was unlocked at once, and a real prompt path follows; the client has to call
        // Prompt and wait for its Completed signal.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", paths({}), kPrompt));
    } else if (name == "CreateCollection") {
        // The "/" in place of a prompt path means that no prompt is needed.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", kCollection, "/"));
    } else if (name == "ReadAlias") {
        // Every alias, whatever its name, leads to the one locked collection.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollection));
    } else if (name == "CreateItem" || name == "GetSecret") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.IsLocked", "locked");
    } else if (name == "Prompt") {
        // Accepted; the Completed signal never follows.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Lets waitForPrompt() return once a client's call has got as far as the prompt.
        report('p');
    } else if (name == "Close") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        // Dismiss and Delete are never answered: the invocation is kept and left pending.
        g_object_ref(invocation);
    }
}

GVariant* property(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* name, GError**, gpointer) {
    const std::string key = name;
    if (key == "Collections") return paths({kCollection});
    if (key == "Items") return paths({kStalledSecretServiceItem});
    if (key == "Label") return g_variant_new_string("Login");
    // Answers for the collection and the item alike, and stays true even after an Unlock call.
    if (key == "Locked") return g_variant_new_boolean(TRUE);
    if (key == "Created" || key == "Modified") return g_variant_new_uint64(0);
    // The same service and account the test steps use, so the item looks like the one they ask
    // for.
    if (key == "Attributes" && std::strcmp(path, kStalledSecretServiceItem) == 0) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&builder, "{ss}", "service", "svc");
        g_variant_builder_add(&builder, "{ss}", "account", "acct");
        return g_variant_builder_end(&builder);
    }
    return nullptr;
}

// Runs in the forked child and leaves only through _exit, so the exit handlers and buffered output
// copied from the test process don't run a second time. The codes 2 to 5 tell which step of the
// setup failed.
[[noreturn]] void serve(const std::string& address) {
    GError* error = nullptr;
    // A connection of its own to the given address, not the shared session bus. The message bus
    // flag makes GDBus say Hello, without which the bus would refuse the name request below.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) ::_exit(2);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (node == nullptr) ::_exit(3);
    static const GDBusInterfaceVTable vtable{methodCall, property, nullptr, {}};
    // The default alias path is served as a collection too, since clients may address the default
    // collection by it without asking ReadAlias.
    const std::pair<const char*, const char*> objects[] = {
        {kService, "org.freedesktop.Secret.Service"}, {kCollection, "org.freedesktop.Secret.Collection"},
        {"/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection"},
        {kStalledSecretServiceItem, "org.freedesktop.Secret.Item"},       {kPrompt, "org.freedesktop.Secret.Prompt"},
        {kSession, "org.freedesktop.Secret.Session"}};
    for (const auto& [path, interface] : objects) {
        // Zero means the registration failed. All objects are in place before the name is
        // requested, so a client that sees the name finds them.
        if (g_dbus_connection_register_object(bus, path, g_dbus_node_info_lookup_interface(node, interface), &vtable,
                                              nullptr, nullptr, &error) == 0) {
            ::_exit(4);
        }
    }
    // Flag 4 is D-Bus's "do not queue": if the name is taken, the request fails instead of waiting
    // in line.
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    // Stays 0 when the call itself fails, so the one check for 1 (primary owner) covers both that
    // and a name held by another.
    guint32 answer = 0;
    if (owned != nullptr) g_variant_get(owned, "(u)", &answer);
    if (answer != 1) ::_exit(5);
    report('r');
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Nothing quits this loop; the child serves until the destructor kills it.
    g_main_loop_run(loop);
    ::_exit(0);
}

// Reads events until the wanted one and discards the others: waiting for 'p' in "up" drops the
// 'u', which unlocksSeen can then no longer count. The 60 s apply to each wait, so they start
// afresh after every event.
bool awaitEvent(int fd, char wanted) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 60'000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char event = 0;
        const ssize_t n = ::read(fd, &event, 1);
        if (n < 0 && errno == EINTR) continue;
        // Zero is end of file: the child has exited and its write end is closed, so no event can
        // follow.
        if (n <= 0) return false;
        if (event == wanted) return true;
    }
}

} // namespace

StalledSecretService::~StalledSecretService() {
    // The guard matters beyond skipping useless work: after a failed fork this is -1, and kill()
    // with -1 signals every process the user may signal.
    if (m_process > 0) {
        ::kill(m_process, SIGKILL);
        int status = 0;
        // Reaps the child so that no zombie stays behind; a signal arriving meanwhile only
        // restarts the wait.
        while (::waitpid(m_process, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_events >= 0) ::close(m_events);
}

bool StalledSecretService::start(const std::string& busAddress) {
    int fds[2];
    // Close-on-exec keeps the pipe out of programs the test starts later, whose copy of the write
    // end would hold back end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_failure = "pipe2 failed";
        return false;
    }
    m_process = ::fork();
    if (m_process < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        m_failure = "fork failed";
        return false;
    }
    if (m_process == 0) {
        ::close(fds[0]);
        g_events = fds[1];
        serve(busAddress);
    }
    ::close(fds[1]);
    // The parent has given up its own write end by now. If it kept it, a child that died during
    // setup would never show as end of file, and the wait below would run its full 60 s.
    m_events = fds[0];
    // On failure the child's id is already stored, so the destructor still stops and reaps it.
    if (!awaitEvent(m_events, 'r')) {
        m_failure = "the stalled service did not take its name on the bus";
        return false;
    }
    return true;
}

// Waits for up to atLeast unlocks, then counts what else is already there without waiting. With
// atLeast 2, the first two polls may take 60 s each and later ones return at once. It answers
// fewer on a timeout or when the child is gone, and unlocks counted once are not counted by a
// later call.
int StalledSecretService::unlocksSeen(int atLeast) {
    int seen = 0;
    if (m_events < 0) return seen;
    for (;;) {
        pollfd p{m_events, POLLIN, 0};
        const int ready = ::poll(&p, 1, seen < atLeast ? 60'000 : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return seen;
        char event = 0;
        const ssize_t n = ::read(m_events, &event, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return seen;
        if (event == 'u') ++seen;
    }
}

// Drops every event before the prompt, unlocks included, so call unlocksSeen() first if both are
// needed.
bool StalledSecretService::waitForPrompt() { return m_events >= 0 && awaitEvent(m_events, 'p'); }

} // namespace LQBatchRename::KeychainTesting
