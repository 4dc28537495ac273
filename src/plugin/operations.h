// The plug-in's operations, one line each: the exported name and the function that does it.
// Including this header declares the functions; exports.cpp gives each its export in the
// installer's width, and the build writes setupkit.def from the same lines (each in the form
// "  OPERATION(name, ..." at the start of its line).
//
// Every stack operation pops its arguments, pushes exactly one text and touches no variable.
// Numbers are pushed as decimal text, booleans as 1 and 0, an absent value as an empty text without
// error. A missing argument (empty stack), an unknown field, an index outside the snapshot or a use
// before the snapshot sets the installer's error flag and pushes an empty text. Texts reach a
// Unicode installer in UTF-16 as they are; an ANSI installer gets them in its code page, '?' for
// what the code page lacks.
//
// REUC: expands the user and company names in $3 and $4; an empty $3 gets the account's name.
//   Pushes nothing and never fails.
// Windows FIELD: a fact of the version record and the boot environment, as the fact sheet gives it.
// Machine FIELD: a fact of the machine description. Asking an identity text or the ROM stamp makes
//   the description load them (once); the other fields do not. A field WMI did not give fails.
// UsbDrives: a fresh list of the USB drives (their volumes from a volume list of their own), its
//   count pushed; no list could be had: the error flag, and no list. UsbDrive INDEX FIELD: a field
//   of the latest list.
// Volumes: a fresh volume list with its facts, its count pushed. Volume INDEX FIELD: a field of the
//   latest. VolumeOf PATH: the index of the volume of the latest list that holds PATH (a fresh list
//   is taken when none is held); the error flag for an empty PATH or one on no listed volume.
// InfoJson PATH: writes setupkit-info's JSON document (every section, UTF-8) to PATH, replacing the
//   file in one step as settings files are, and pushes the bytes written. An empty or missing PATH,
//   a sheet that lost a value for lack of memory, or a file that cannot be written: the error flag.
// Version: pushes kSetupKitVersion; pops nothing.
#pragma once
#include "plugin/operation.h"

// OPERATION(name, function): function is a bool (CAOperationCall&); WIDTH_OPERATION(name,
// function): a template over the installer's character type, instantiated for both.
#define SETUPKIT_OPERATIONS(OPERATION, WIDTH_OPERATION) \
  WIDTH_OPERATION(REUC, Reuc)                           \
  OPERATION(Windows, OpWindows)                         \
  OPERATION(Machine, OpMachine)                         \
  OPERATION(UsbDrives, OpUsbDrives)                     \
  OPERATION(UsbDrive, OpUsbDrive)                       \
  OPERATION(Volumes, OpVolumes)                         \
  OPERATION(Volume, OpVolume)                           \
  OPERATION(VolumeOf, OpVolumeOf)                       \
  OPERATION(InfoJson, OpInfoJson)                       \
  OPERATION(Version, OpVersion)

#define SETUPKIT_DECLARE_OPERATION(name, function) bool function(CAOperationCall& call);
#define SETUPKIT_DECLARE_WIDTH_OPERATION(name, function) \
  template <typename Char>                               \
  bool function(CAOperationCall& call);
SETUPKIT_OPERATIONS(SETUPKIT_DECLARE_OPERATION, SETUPKIT_DECLARE_WIDTH_OPERATION)

// The project's version, "MAJOR.MINOR.PATCH".
extern const char kSetupKitVersion[];
