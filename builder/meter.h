// The progress meter: the window class "Meter".
#pragma once

// Registers the class once, at start.
void register_meter_class();
