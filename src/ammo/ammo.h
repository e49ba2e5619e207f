#pragma once
#include <string>

namespace AMMO
{
	void readConfig(const std::string& folder);
}
