// The Secret Service store, through libsecret's C API on the session bus.
//
// Reading an item asks the service to unlock its collection, which shows the desktop's unlock prompt. A
// prompt that is dismissed, or that cannot be shown (no display), leaves the item locked: that is
// reported as kLocked, never as "no secret".
#include <libsecret/secret.h>

#include <memory>

#include "platform/secret_store.h"

namespace kzb::platform {

namespace {

// The "program" attribute on every item, so searches find only this program's items.
constexpr char kProgramAttribute[] = "kestrova-zip-backup";

const SecretSchema* ProjectSchema() {
  // Items are keyed by program, data folder and project; the entry with a null name ends the list.
  // The remaining fields are reserved and left null or zero.
  static const SecretSchema schema = {"org.kestrova.ZipBackup.ProjectPassword",
                                      SECRET_SCHEMA_NONE,
                                      {{"program", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"data-folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"project", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  // Static, so the whole process shares one schema, built on first use.
  return &schema;
}

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

// Owns a GError and turns it into the store's error.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  // Frees the GError if a call filled it; each Error serves one call.
  ~Error() {
    if (error_ != nullptr) g_error_free(error_);
  }
  // Passed as the GError** argument of GLib and libsecret calls.
  GError** Out() { return &error_; }
  bool Set() const { return error_ != nullptr; }
  std::string Message() const { return error_ != nullptr ? error_->message : "unknown error"; }
  [[noreturn]] void Throw(const std::string& doing) const {
    const std::string cause = error_ != nullptr ? error_->message : "unknown error";
    // Only SECRET_ERROR_IS_LOCKED becomes kLocked. Every other error, or no error at all, becomes
    // kFailed.
    if (error_ != nullptr && error_->domain == SECRET_ERROR && error_->code == SECRET_ERROR_IS_LOCKED) {
      throw ESecretStore(SecretFailure::kLocked, "The keyring is locked (" + doing + "): " + cause);
    }
    throw ESecretStore(SecretFailure::kFailed, "The keyring failed (" + doing + "): " + cause);
  }

 private:
  GError* error_ = nullptr;
};

// The Secret Service of the session bus for one call. GLib shares one bus connection per process; it is
// told not to end the process when the bus goes away (the call in progress fails instead), and the
// service's proxy is let go after each call (secret_service_disconnect), so a process that runs for days
// never keeps talking to a keyring daemon that has since been replaced.
class Service {
 public:
  Service() {
    Error bus_error;
    // g_bus_get_sync returns a reference to the shared connection.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, bus_error.Out());
    if (bus == nullptr) Unavailable("no session bus", bus_error);
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // A shared connection whose bus has closed is reported as unavailable instead of being used.
    const bool closed = g_dbus_connection_is_closed(bus);
    // Only this reference is dropped; the shared connection itself stays.
    g_object_unref(bus);
    // bus_error is unset here, so the message carries no cause part.
    if (closed) Unavailable("the session bus has gone away", bus_error);
    Error open_error;
    // SECRET_SERVICE_NONE: no session is opened and no collections are loaded up front.
    service_ = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, open_error.Out());
    if (service_ == nullptr) Unavailable("no Secret Service on the session bus", open_error);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service() {
    // This object's reference goes first; then disconnect releases libsecret's shared proxy.
    g_object_unref(service_);
    secret_service_disconnect();
  }
  SecretService* Get() const { return service_; }

  // Asks the service something harmless, which also starts it on a bus that starts services on demand.
  void Ping() const {
    Error error;
    // A missing default collection returns null without an error and still counts as reachable.
    // Only an error fails.
    SecretCollection* collection = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, error.Out());
    if (collection != nullptr) g_object_unref(collection);
    if (error.Set()) Unavailable("no Secret Service answers on the session bus", error);
  }

 private:
  [[noreturn]] static void Unavailable(const std::string& what, const Error& error) {
    throw ESecretStore(SecretFailure::kUnavailable,
                       "No keyring can be reached (" + what + ")" + (error.Set() ? ": " + error.Message() : ""));
  }
  SecretService* service_ = nullptr;
};

Attributes ProjectAttributes(const std::string& data_dir, const std::string* project) {
  // The table owns copies of keys and values, freed with g_free.
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(table, g_strdup("program"), g_strdup(kProgramAttribute));
  g_hash_table_insert(table, g_strdup("data-folder"), g_strdup(data_dir.c_str()));
  // Without a project, the attributes match every item of this data folder.
  if (project != nullptr) g_hash_table_insert(table, g_strdup("project"), g_strdup(project->c_str()));
  return Attributes(table);
}

// The items found, owned.
class ItemList {
 public:
  explicit ItemList(GList* items) : items_(items) {}
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items_, g_object_unref); }
  GList* Get() const { return items_; }

 private:
  GList* items_;
};

class LibsecretStore final : public SecretStore {
 public:
  bool Reachable() override {
    // Failing to reach the service, in construction or Ping, becomes false. Other exceptions pass
    // through.
    try {
      Service service;
      service.Ping();
      return true;
    } catch (const ESecretStore&) {
      return false;
    }
  }

  void Store(const std::string& data_dir, const std::string& project, const std::string& secret) override {
    Service service;
    Attributes attributes = ProjectAttributes(data_dir, &project);
    // secret_value_new copies the bytes with their length, so a secret may contain zero bytes.
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
        secret_value_new(secret.c_str(), static_cast<gssize>(secret.size()), "text/plain"), &secret_value_unref);
    Error error;
    const bool stored =
        secret_service_store_sync(service.Get(), ProjectSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  SecretLabel(project).c_str(), value.get(), nullptr, error.Out());
    // Both the result and the error are checked.
    if (!stored || error.Set()) error.Throw("storing the password of project '" + project + "'");
  }

  std::optional<std::string> Fetch(const std::string& data_dir, const std::string& project) override {
    Service service;
    Attributes attributes = ProjectAttributes(data_dir, &project);
    Error error;
    // UNLOCK lets the search prompt for locked items, and LOAD_SECRETS fetches their values.
    // Without SECRET_SEARCH_ALL, at most one item comes back.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    ItemList items(
        secret_service_search_sync(service.Get(), ProjectSchema(), attributes.get(), flags, nullptr, error.Out()));
    const std::string doing = "reading the password of project '" + project + "'";
    if (error.Set()) error.Throw(doing);
    // An empty list means no item, giving nullopt; this differs from a locked item.
    if (items.Get() == nullptr) return std::nullopt;
    auto* item = static_cast<SecretItem*>(items.Get()->data);
    // A locked item, or one whose secret was not loaded, is reported as locked.
    SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
    if (value == nullptr) {
      throw ESecretStore(SecretFailure::kLocked,
                         "The keyring is locked (" + doing + "): it was not unlocked, or unlocking was cancelled");
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied with its length before the value's reference is dropped.
    std::string secret(bytes, length);
    secret_value_unref(value);
    return secret;
  }

  bool Remove(const std::string& data_dir, const std::string& project) override {
    Service service;
    Attributes attributes = ProjectAttributes(data_dir, &project);
    Error error;
    const bool removed =
        secret_service_clear_sync(service.Get(), ProjectSchema(), attributes.get(), nullptr, error.Out());
    if (error.Set()) error.Throw("removing the password of project '" + project + "'");
    return removed;
  }

  std::vector<std::string> Projects(const std::string& data_dir) override {
    Service service;
    Attributes attributes = ProjectAttributes(data_dir, nullptr);
    Error error;
    // No unlock is requested and no secrets are loaded, so listing shows no prompt.
    ItemList items(secret_service_search_sync(service.Get(), ProjectSchema(), attributes.get(), SECRET_SEARCH_ALL,
                                              nullptr, error.Out()));
    if (error.Set()) error.Throw("listing the project passwords");
    std::vector<std::string> projects;
    for (GList* node = items.Get(); node != nullptr; node = node->next) {
      // secret_item_get_attributes returns a new table, which found frees.
      Attributes found(secret_item_get_attributes(static_cast<SecretItem*>(node->data)));
      const auto* project = static_cast<const char*>(g_hash_table_lookup(found.get(), "project"));
      // Items without a project attribute are skipped.
      if (project != nullptr) projects.emplace_back(project);
    }
    return projects;
  }
};

}  // namespace

std::unique_ptr<SecretStore> OpenSystemSecretStore() {
  // The store keeps no state: each call opens and releases its own Service.
  return std::make_unique<LibsecretStore>();
}

}  // namespace kzb::platform
