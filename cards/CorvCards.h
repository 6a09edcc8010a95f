#pragma once
// The dashboard's cards: the palette and the seven card views, top to bottom as the dashboard
// stacks them.
#include "cards/CorvBatteryCardView.h"
#include "cards/CorvCaffeineCardView.h"
#include "cards/CorvCardButton.h"
#include "cards/CorvCardView.h"
#include "cards/CorvFooterCardView.h"
#include "cards/CorvHeaderCardView.h"
#include "cards/CorvMemoryCardView.h"
#include "cards/CorvProcessorCardView.h"
#include "cards/CorvTheme.h"
#include "cards/CorvTopAppsCardView.h"
