#include "ammo/ammo.h"

#include "utility/config_walk.h"

namespace AMMO
{
	void readConfig(const std::string& folder)
	{
		ReadConfigFolder<std::string>(folder, [](const std::string& line) { return line; }, [](const std::vector<std::string>&) {});
	}
}
