// Armour and armour addons.
#include "RE/Armor.h"

#include "platform/game.h"

namespace
{
	const bool g_registeredArmor = platform::RegisterFormType<RE::TESObjectARMO>();
	const bool g_registeredAddon = platform::RegisterFormType<RE::TESObjectARMA>();
}

namespace RE
{
	TESObjectARMA::~TESObjectARMA() = default;
	TESObjectARMO::~TESObjectARMO() = default;

	// Has no effect on the armour beyond the record: the arguments pile up in call order.
	void ArmorVirtual10(TESObjectARMO& armor, std::uint32_t argument)
	{
		armor.slot10Calls.push_back(argument);
	}

	// Lets go of the model path only; the component itself stays in place.
	void ModelComponentVirtual2(ModelComponent& model) noexcept
	{
		model.model.release();
	}
}
