#include "gui/desktop_notifier.h"

#include <utility>

#ifdef KZB_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#endif

namespace kzb::gui {

namespace {

#ifdef KZB_HAVE_QTDBUS
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// How long an alert waits for the service's answer: a running service answers at once; one that hangs
// must not hold the window for long.
constexpr int kReplyTimeoutMs = 3000;
// How long the desktop shows the notification, as the tray shows its message.
constexpr int kShowMs = 15000;
#endif

}  // namespace

DesktopNotifier::DesktopNotifier(QString bus_address) : bus_address_(std::move(bus_address)) {}

bool DesktopNotifier::Supported() {
#ifdef KZB_HAVE_QTDBUS
  return true;
#else
  return false;
#endif
}

bool DesktopNotifier::Notify(const QString& summary, const QString& body) {
#ifdef KZB_HAVE_QTDBUS
  QDBusConnection bus = bus_address_.isEmpty()
                            ? QDBusConnection::sessionBus()
                            : QDBusConnection::connectToBus(bus_address_, "kzb-notifications:" + bus_address_);
  if (!bus.isConnected() || bus.interface() == nullptr || !bus.interface()->isServiceRegistered(kService)) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
  call << QString("Kestrova ZIP Backup") << 0u << QString("kestrova-zip-backup") << summary << body << QStringList()
       << QVariantMap() << kShowMs;
  // Blocks without running an event loop, so nothing else of the window runs meanwhile.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kReplyTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
#else
  (void)summary;
  (void)body;
  return false;
#endif
}

}  // namespace kzb::gui
