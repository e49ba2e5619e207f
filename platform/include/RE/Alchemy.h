#pragma once
// Ingestibles (potions, poisons, food) and ingredients: magic items that are
// also inventory items with a model, weight and value.
#include "RE/Components.h"
#include "RE/Magic.h"
#include "platform/api.h"

namespace RE
{
	class PLATFORM_API AlchemyItem : public MagicItem, public ModelComponent, public WeightComponent, public ValueComponent
	{
	public:
		static constexpr FormType kType = FormType::AlchemyItem;
		AlchemyItem() noexcept :
			MagicItem(kType) {}
		~AlchemyItem() override;
		ModelComponent* GetModel() noexcept override { return this; }
	};

	class PLATFORM_API IngredientItem : public MagicItem, public ModelComponent, public WeightComponent, public ValueComponent
	{
	public:
		static constexpr FormType kType = FormType::Ingredient;
		IngredientItem() noexcept :
			MagicItem(kType) {}
		~IngredientItem() override;
		ModelComponent* GetModel() noexcept override { return this; }
	};
}
