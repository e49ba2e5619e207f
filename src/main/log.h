#pragma once

// Creates the system's log file and installs it as the default logger.
void InitializeLog();
