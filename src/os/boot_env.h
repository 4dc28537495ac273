// The boot environment: WOW64, privileges, UEFI firmware, Windows PE.
#pragma once
