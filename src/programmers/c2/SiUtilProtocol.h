#pragma once

#include <cstdint>

// The C functions of a C2 adapter's utility library as this program calls them. Every result named
// SiUtilResult is an HRESULT: a value >= 0 is success. Texts are zero-terminated 8-bit strings that the
// library keeps.

extern "C" {
using SiUtilResult = std::int32_t;

using SiUtilVersionFn = const char* (*)();
using SiUtilSetAppNameFn = SiUtilResult (*)(const char* appName);
using SiUtilTextOutFn = SiUtilResult (*)(const char** text);
using SiUtilConnectUsbFn = SiUtilResult (*)(const char* serial, int protocol, int powerTarget,
                                            int disableDialogs);
using SiUtilConnectedFn = int (*)();
using SiUtilCallFn = SiUtilResult (*)();
using SiUtilFlashEraseUsbFn = SiUtilResult (*)(const char* serial, int disableDialogs, int protocol);
using SiUtilGetMemoryFn = SiUtilResult (*)(unsigned char* buffer, unsigned int address, unsigned int count);
using SiUtilSetMemory4Fn = SiUtilResult (*)(unsigned char* buffer, unsigned int address, unsigned int count,
                                            int disableDialogs);
using SiUtilSetMemory3Fn = SiUtilResult (*)(unsigned char* buffer, unsigned int address, unsigned int count);
using SiUtilErrorMsgFn = const char* (*)(SiUtilResult result);
}

namespace quorix {

// Results our own libraries give (failures have the top bit set).
inline constexpr SiUtilResult kSiUtilOk = 0;
inline constexpr SiUtilResult kSiUtilNotImplemented = SiUtilResult(0x80004001u);
inline constexpr SiUtilResult kSiUtilFailed = SiUtilResult(0x80004005u);

// The names the program looks up, in the order it looks them up (GetDLLVersion first, called at load).
inline constexpr const char* kSiUtilFunctionNames[] = {
    "GetDLLVersion",
    "SetAppName",
    "GetUSBDLLVersion",
    "ConnectUSB",
    "Connected",
    "DisconnectUSB",
    "FLASHEraseUSB",
    "SetTargetHalt",
    "SetTargetGo",
    "TargetReset",
    "GetDeviceName",
    "GetCodeMemory",
    "GetRAMMemory",
    "GetXRAMMemory",
    "GetScratchPadMemory",
    "SetCodeMemory",
    "SetScratchPadMemory",
    "SetRAMMemory",
    "SetXRAMMemory",
    "GetErrorMsg",
    "Connect",
    "Disconnect",
    "Download",
    "FLASHErase",
    "GetSAFirmwareVersion",
    "GetUSBDeviceSN",
    "GetUSBFirmwareVersion",
    "ISupportBanking",
    "SetAdapter",
    "SetJTAGDeviceAndConnect",
    "SetJTAGDeviceAndConnectUSB",
    "USBDebugDevices",
    "VerifyFlashDownload",
};

}  // namespace quorix
