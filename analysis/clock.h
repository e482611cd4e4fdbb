// Clock models: node ages, tip dates, fossils, branch rates and bounds.
#pragma once
