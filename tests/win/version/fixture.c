/* Gives the module one zero global and no function of its own. */
int tremblet_version_fixture = 0;
