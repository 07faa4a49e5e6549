#pragma once
// Start and stop the sampling of every tag of oTags, in collection order. Stopping totals every
// virtual tag's pending period before any tag stops.
void AbilitaTag();
void DisabilitaTag();
