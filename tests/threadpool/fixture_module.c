/* A module for the thread pool tests to load and have a callback free: plain C,
 * so the Linux loader can unload it. */
int velmora_fixture_module_value(void) { return 7; }
