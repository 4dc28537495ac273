// The Windows version record and its composed display name.
#pragma once
