// WMI's answers on a recorded or invented machine, built row by row, for the tests of the WMI pairing and of the USB drive list.
#pragma once
#include <string>

#include "base/str.h"
#include "storage/wmi_drives.h"

// Antecedent references of two USB host controllers, as Win32_USBControllerDevice gives them.
inline const char kController1[] =
    "\\\\DESKTOP-7\\root\\cimv2:Win32_USBController.DeviceID=\"PCI\\\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\\\3&"
    "11583659&0&A0\"";
inline const char kController2[] =
    "\\\\DESKTOP-7\\root\\cimv2:Win32_USBController.DeviceID=\"PCI\\\\VEN_1B21&DEV_1242&SUBSYS_85751043&REV_00\\\\4&"
    "2B8E0B4&0&00E4\"";

// A Win32_PnPEntity reference as WMI writes it: the device id quoted, its backslashes doubled.
inline std::string Dependent(const std::string& deviceId) {
  std::string doubled;
  for (char c : deviceId) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  return "\\\\DESKTOP-7\\root\\cimv2:Win32_PnPEntity.DeviceID=\"" + doubled + "\"";
}

// What WMI answered on one machine, built row by row.
struct WmiMachine {
  CAWmiScanRows rows;

  WmiMachine& Disk(uint32_t index, const char* pnp, const char* mediaType = "Removable Media", bool hasIndex = true) {
    CAWmiDiskRow row = {};
    row.hasIndex = hasIndex;
    row.index = index;
    row.hasPnpDeviceId = pnp != nullptr;
    StrCopyA(row.pnpDeviceId, pnp, sizeof(row.pnpDeviceId));
    row.hasMediaType = mediaType != nullptr;
    StrCopyA(row.mediaType, mediaType, sizeof(row.mediaType));
    rows.disks.Append(&row);
    return *this;
  }
  // A Win32_USBHub row; a null service could not be read.
  WmiMachine& Hub(const char* caption, const char* pnp, const char* service = nullptr) {
    CAWmiHubRow row = {};
    row.hasCaption = row.hasDescription = row.hasName = true;
    StrCopyA(row.caption, caption, sizeof(row.caption));
    StrCopyA(row.description, caption, sizeof(row.description));
    StrCopyA(row.name, caption, sizeof(row.name));
    row.hasPnpDeviceId = true;
    StrCopyA(row.pnpDeviceId, pnp, sizeof(row.pnpDeviceId));
    row.hasService = service != nullptr;
    StrCopyA(row.service, service, sizeof(row.service));
    rows.hubs.Append(&row);
    return *this;
  }
  // A Win32_PnPEntity row of a mass-storage service.
  WmiMachine& Service(const char* pnp, const char* service) {
    CAWmiHubRow row = {};
    row.hasPnpDeviceId = row.hasService = true;
    StrCopyA(row.pnpDeviceId, pnp, sizeof(row.pnpDeviceId));
    StrCopyA(row.service, service, sizeof(row.service));
    rows.hubs.Append(&row);
    return *this;
  }
  WmiMachine& On(const char* controller, const char* deviceId) {
    CAWmiControllerRow row = {};
    row.hasAntecedent = row.hasDependent = true;
    StrCopyA(row.antecedent, controller, sizeof(row.antecedent));
    StrCopyA(row.dependent, Dependent(deviceId).c_str(), sizeof(row.dependent));
    rows.controllers.Append(&row);
    return *this;
  }
};

