#include "gui/desktop_notifier.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "gui/window_fixture.h"

#ifdef KZB_HAVE_QTDBUS
#include <sys/types.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <csignal>
#endif

namespace kzb::gui {
namespace {

using app::runs_test::ProjectSetup;

// The notification service of a desktop, reduced to recording each Notify call (exported over D-Bus
// where the build has it). It lives on a thread of
// its own, so it answers while the window's thread waits for the reply.
class RecordingNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString app_name;
    QString summary;
    QString body;
  };
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout) {
    (void)replaces_id;
    (void)app_icon;
    (void)actions;
    (void)hints;
    (void)expire_timeout;
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({app_name, summary, body});
    return static_cast<uint>(calls_.size());
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

#ifdef KZB_HAVE_QTDBUS

// A D-Bus daemon of the test's own, started and stopped by it, so no test reaches the desktop of the
// person running it.
class PrivateBus {
 public:
  PrivateBus() {
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (out == nullptr) return;
    char line[512];
    if (std::fgets(line, sizeof line, out) != nullptr) address_ = Chomp(line);
    if (std::fgets(line, sizeof line, out) != nullptr) pid_ = std::atoi(Chomp(line).c_str());
    pclose(out);
  }
  ~PrivateBus() {
    if (pid_ > 0) kill(static_cast<pid_t>(pid_), SIGTERM);
  }
  bool Started() const { return !address_.empty() && pid_ > 0; }
  const std::string& Address() const { return address_; }

 private:
  static std::string Chomp(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  std::string address_;
  int pid_ = 0;
};

class DesktopNotificationTest : public WindowTest {
 protected:
  void SetUp() override {
    if (!bus_.Started()) GTEST_SKIP() << "dbus-daemon is missing or did not start: no private bus to test on";
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus_.Address()), kServiceBus);
    ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
    service_.moveToThread(&service_thread_);
    service_thread_.start();
    ASSERT_TRUE(
        connection.registerObject("/org/freedesktop/Notifications", &service_, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.registerService("org.freedesktop.Notifications"));
    notification_bus_ = bus_.Address();
  }
  void TearDown() override {
    window_.reset();
    QDBusConnection::disconnectFromBus(kServiceBus);
    QDBusConnection::disconnectFromBus("kzb-notifications:" + QString::fromStdString(bus_.Address()));
    service_thread_.quit();
    service_thread_.wait();
  }

  static constexpr char kServiceBus[] = "kzb-test-notification-service";
  PrivateBus bus_;
  RecordingNotifications service_;
  QThread service_thread_;
};

// Without a tray (the offscreen platform has none) a failed scheduled run is told to the desktop's
// notification service, once: later ticks that find the same failure tell nothing more.
TEST_F(DesktopNotificationTest, WithoutATrayAFailureIsNotifiedOncePerStateChange) {
  ProjectSetup broken;
  broken.name = "Broken";
  broken.prefix = "Broken";
  broken.mode = 0;
  broken.schedule_value = "00:00:00";  // due since midnight
  broken.save_path = dir_ / "vanished/";
  MainWindow& w = Open({broken});
  ASSERT_FALSE(w.TrayAvailable());

  (void)w.Runs().Scheduler().Tick();
  std::vector<RecordingNotifications::Call> calls = service_.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].app_name, "Kestrova ZIP Backup");
  EXPECT_EQ(calls[0].summary, "Scheduled backup failed");
  EXPECT_TRUE(calls[0].body.startsWith("The scheduled backup of project 'Broken' failed"))
      << calls[0].body.toStdString();

  for (int i = 0; i < 2; ++i) (void)w.Runs().Scheduler().Tick();
  EXPECT_EQ(service_.Calls().size(), 1u);
  EXPECT_EQ(w.Ui().AlertCount(), 1);
}

// A bus without the service, and no bus at all: the notifier says it could not tell anyone.
TEST_F(DesktopNotificationTest, WithoutTheServiceNothingIsSent) {
  QDBusConnection::connectToBus(QString::fromStdString(bus_.Address()), kServiceBus)
      .unregisterService("org.freedesktop.Notifications");
  EXPECT_FALSE(DesktopNotifier(QString::fromStdString(bus_.Address())).Notify("Backup overdue", "text"));
  EXPECT_FALSE(
      DesktopNotifier("unix:path=" + QString::fromStdString(dir_ / "no-bus")).Notify("Backup overdue", "text"));
  EXPECT_TRUE(service_.Calls().empty());
}

#else

TEST(DesktopNotificationTest, NotBuilt) {
  EXPECT_FALSE(DesktopNotifier::Supported());
  GTEST_SKIP() << "Qt without its D-Bus module: the window alerts through its tray icon only";
}

#endif

}  // namespace
}  // namespace kzb::gui

#include "desktop_notifier_test.moc"
