// Skeleton, never built: see platform/android/README.md.
package com.kelvorally.game;

import android.os.Bundle;
import android.view.WindowManager;

import org.libsdl.app.SDLActivity;

// The game's one activity: SDL runs the native SDL_main (app/main.cpp) on its own thread.
public class KelvoActivity extends SDLActivity {
    @Override
    protected String[] getLibraries() {
        return new String[] {"c++_shared", "SDL2", "main"};
    }

    @Override
    protected void onCreate(Bundle savedInstanceState) {
        super.onCreate(savedInstanceState);
        // A race is played without touching the screen for seconds at a time.
        getWindow().addFlags(WindowManager.LayoutParams.FLAG_KEEP_SCREEN_ON);
        AdBridge.attach(this);
    }
}
