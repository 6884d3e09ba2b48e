#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace quorix {

class ConnectionSkeleton;
class FlightControllerLink;

// The order in which firmware goes into the ESC (SafeFlashOrder carries each out).
enum class FlashOrder {
  None,              // no firmware can be flashed
  WholeChip,         // the whole chip is erased and written, bootloader and all
  SiLabsBootloader,  // through a SiLabs bootloader: the reset vector always leads to it
  AtmelBootloader,   // through an Atmel bootloader at the top of the flash: a jump at page 1 leads to it
};

// What a connection can do, as data: a window enables its actions from this rather than from the kind of
// interface. The values describe the connection as it stands (before an ESC is connected the sizes are 0).
struct EscConnectionCapabilities {
  bool hasFlash = true;           // flash can be written (and erased)
  bool canReadFlash = true;       // flash can be read back (some bootloaders cannot)
  bool hasEeprom = false;         // the ESC has an EEPROM the connection reads and writes
  bool settingsInEeprom = false;  // the settings block lives in the EEPROM (else in flash)
  bool canErasePage = true;
  bool canEraseAll = true;
  bool multiEsc = false;          // several ESCs behind one interface, chosen with SelectEsc
  int maxEscs = 1;                // the highest ESC number SelectEsc accepts
  bool needsPowerUpWait = false;  // connecting an ESC waits for it to be powered up
  bool keepsBootloader = true;    // flashing leaves the ESC's bootloader in place
  int pageSize = 0;               // flash page size in bytes, 0 while unknown
  FlashOrder flashOrder = FlashOrder::None;
  bool takesEepromImage = true;  // a flash may bring an EEPROM image (passed over without an EEPROM);
                                 // else one is refused
  // Without a bootloader kept: what reaches the erased chip again, as the failure report names it.
  const char* reachesErasedChip = "the C2 interface";
};

// One way of reaching an ESC (a 4-way board, a bootloader on a port, a programmer...). The workflows and
// windows talk to every kind through this interface. Operations return false on failure after showing or
// logging it; port failures end the running operation with SilentAbort, wrong input with OperationError.
// A connection offers the primitive operations; what is made of them the same way for every connection (the
// flash order, the settings-block writer) sits above it and runs as one operation of its Skeleton().
class EscConnection {
 public:
  // The family of the connected ESC's MCU.
  enum class DeviceType { Unknown = 0, SiLabs = 1, Atmel = 2 };
  // The read and write lamps: isWrite tells which lamp, active whether it is lit.
  using ActivityHandler = std::function<void(bool isWrite, bool active)>;
  using ConnectionLostHandler = std::function<void(EscConnection* sender)>;

  virtual ~EscConnection() = default;

  virtual void SetActivityHandler(ActivityHandler handler) = 0;
  virtual void SetConnectionLostHandler(ConnectionLostHandler handler) = 0;

  // ---- Port and interface ---------------------------------------------------------------------------
  virtual void SetPortName(const QString& name) = 0;
  virtual QString GetPortName() const = 0;
  virtual void SetBaudRate(int baud) = 0;
  virtual int GetBaudRate() const = 0;
  virtual bool ConnectInterface(bool showErrors) = 0;
  virtual bool DisconnectInterface() = 0;
  virtual bool InterfaceConnected() const = 0;
  virtual const QString& InterfaceName() const = 0;

  // ---- ESC ------------------------------------------------------------------------------------------
  virtual void SelectEsc(int n) = 0;
  virtual int EscNumber() const = 0;
  virtual bool ConnectEsc(bool showErrors) = 0;
  // Connecting the ESC waits until it is powered up (a prompt with Cancel says so) instead of trying a few
  // times; ignored where the connection does not wait for an ESC.
  virtual void SetWaitForPowerUp(bool /*wait*/) {}
  // Lets the ESC go (it runs its firmware again where the interface can tell it to).
  virtual void ReleaseEsc() = 0;
  virtual bool EscConnected() const = 0;
  // Asks whether interface and ESC still answer; a lost connection is handled (and reported) here.
  virtual bool CheckConnection() = 0;
  // Restarts the ESC.
  virtual bool ResetEsc() = 0;
  // Holds the ESC in reset (its C2 clock line low) until it is connected again; false where the interface
  // cannot.
  virtual bool HoldInReset() { return false; }
  // Connects the ESC again after it stopped answering (it may have lost its power for a moment); false
  // where the connection cannot, or when another ESC answers.
  virtual bool ReconnectEsc() = 0;

  // ---- The connected ESC ----------------------------------------------------------------------------
  virtual DeviceType DeviceKind() const = 0;
  virtual QString DeviceName() const = 0;
  // SiLabs: the device id; Atmel: the full signature; 0 without an ESC.
  virtual std::uint32_t GetSignature() const = 0;
  virtual int GetFlashSize() const = 0;
  virtual int GetPageSize() const = 0;
  virtual int GetEepromSize() const = 0;
  // The flash below the bootloader, which the application may use.
  virtual int GetUserFlashSize() const = 0;
  virtual bool CanReadFlash() const = 0;
  virtual EscConnectionCapabilities Capabilities() const = 0;
  // The text of the last exchange's status.
  virtual QString StatusText() const = 0;
  // Memory writes and erases sent to the ESC that may have changed it.
  virtual int ChangesSent() const = 0;
  // The operation scope, failure report and verified write this connection runs its operations with.
  virtual ConnectionSkeleton& Skeleton() = 0;

  // ---- Memory ---------------------------------------------------------------------------------------
  virtual bool ReadFlash(QByteArray& data, int address, int count) = 0;
  virtual bool ReadEeprom(QByteArray& data, int address, int count) = 0;
  virtual bool WriteFlash(const QByteArray& data, int address, bool verify) = 0;
  // Writes the runs of bytes that differ from oldData (read from the ESC first when it is shorter).
  virtual bool WriteEepromChanges(const QByteArray& newData, QByteArray oldData, bool verify,
                                  int address) = 0;
  virtual bool ErasePage(int address) = 0;
  // Erases the flash page at `address` and writes `data` into it.
  virtual bool RewritePage(const QByteArray& data, int address, bool verify) {
    return ErasePage(address) && WriteFlash(data, address, verify);
  }
  virtual bool EraseAll(bool verify, bool showProgress) = 0;
  virtual bool ReadSettingsBlock(QByteArray& data) = 0;
  // ---- What the connection tells of itself ---------------------------------------------------------
  // Rows {key, value} about the interface (its name, version, mode...), for a listing before the ESC's.
  virtual QList<QStringList> InterfaceInfo() const = 0;
  // The line to the interface is still open: a board or adapter that went away has closed it.
  virtual bool LineOpen() const = 0;
  // The interface mode the interface reports for the connected ESC (a 4-way board's); -1 for connections
  // without modes.
  virtual int ReportedMode() const { return -1; }
  // The status code of the last exchange (a 4-way board's acknowledgement); 0 for connections without one.
  virtual int LastStatus() const { return 0; }
  // Whether the ESC's memory is read-protected, when the connection learnt it on connecting (a programmer
  // reads the lock bits); none when it cannot tell without reading the memory.
  virtual std::optional<bool> MemoryLocked() const { return std::nullopt; }
  // Ports this connection reaches besides the system's serial ports, as {port name, name shown}.
  virtual QList<std::pair<QString, QString>> ExtraPorts() const { return {}; }
  // The flight controller the ESCs are reached through (its status and motors, for the motor tests);
  // nullptr for the other connections.
  virtual FlightControllerLink* FlightController() { return nullptr; }
};

}  // namespace quorix
