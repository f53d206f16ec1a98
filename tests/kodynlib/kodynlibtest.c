/* Loaded by the loader tests; exports one function they can call. */
int kodynlibTestAnswer(void)
{
    return 42;
}
