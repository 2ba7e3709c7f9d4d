// Alerts through the desktop's notification service (org.freedesktop.Notifications on the session bus),
// for desktops that show no tray icon. Built only where Qt has its D-Bus module; elsewhere, and where no
// such service answers, Notify returns false and the alert stays in the activity log.
#pragma once

#include <QString>

namespace kzb::gui {

class DesktopNotifier {
 public:
  // bus_address: the bus to reach the service on; empty: the session bus.
  explicit DesktopNotifier(QString bus_address = QString());

  // Whether the build can send notifications at all.
  static bool Supported();
  // Sends one notification and waits for the service's answer; false when there is no bus, no service,
  // or it refused the call.
  bool Notify(const QString& summary, const QString& body);

 private:
  QString bus_address_;
};

}  // namespace kzb::gui
