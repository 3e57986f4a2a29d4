// Tracked memory front.
