// Ingestibles and ingredients.
#include "RE/Alchemy.h"

#include "platform/game.h"

namespace RE
{
	AlchemyItem::~AlchemyItem() = default;
	IngredientItem::~IngredientItem() = default;
}

namespace
{
	// The bools exist only to make both registrations run while static objects are initialised.
	const bool g_registeredAlchemyItem = platform::RegisterFormType<RE::AlchemyItem>();
	const bool g_registeredIngredient = platform::RegisterFormType<RE::IngredientItem>();
}
