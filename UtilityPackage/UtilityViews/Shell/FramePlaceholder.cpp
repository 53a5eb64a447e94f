// Placeholder so the module's library exists until its sources land.
