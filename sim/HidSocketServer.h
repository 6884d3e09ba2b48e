#pragma once

#include <QString>
#include <atomic>
#include <thread>

#include "comm/hid/HidProtocol.h"

namespace quorix::sim {

// Serves one device of an emulated HID backend (an EmulatedFvtLinker) to other processes on a
// Unix-domain socket, with the messages HidProtocol.h describes: every connection gets the descriptor, its
// output reports go to a device opened for it, and that device's input reports go back. Several
// connections may be open at once, as a HID device may be opened several times; a connection that only
// asks for the descriptor (an enumeration) is simply closed by its client.
class HidSocketServer {
 public:
  // Listens on `path` (a file left there is replaced); throws std::runtime_error when it cannot.
  HidSocketServer(HidBackend& devices, HidDeviceInfo device, QString path);
  // Stops and removes the socket file.
  ~HidSocketServer();
  HidSocketServer(const HidSocketServer&) = delete;
  HidSocketServer& operator=(const HidSocketServer&) = delete;

  const QString& Path() const { return path_; }
  void Start();
  void Stop();

 private:
  void Run();

  HidBackend& devices_;
  HidDeviceInfo device_;
  QString path_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace quorix::sim
