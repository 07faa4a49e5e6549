#pragma once
// Start and stop the sampling of every tag of oTags, in collection order.
void AbilitaTag();
void DisabilitaTag();
