/*
 * Entry point: runs the application's whole life, then always returns 0.
 */
#include <windows.h>

#include "app/tarnis_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    quarnelle::CTarnisApp application;
    application.InitInstance();
    return 0;
}
