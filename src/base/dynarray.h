// Dynamic arrays: one contiguous heap block of raw-movable elements with geometric growth.
#pragma once
