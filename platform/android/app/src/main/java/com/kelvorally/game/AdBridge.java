// Skeleton, never built: see docs/android.md ("Ads").
package com.kelvorally.game;

import android.app.Activity;

// The Java half of the ad network behind ads/ad_network.h. The native AdNetwork
// (platform/android/jni/android_ad_network.cpp) calls the methods below through JNI; the ad
// SDK's callbacks, raised on the SDK's threads, go back through the native methods, which hand
// each event to the game's main thread (ads::PostToMainThread). The SDK calls themselves are
// left out: which SDK, and its classes, is the part this skeleton does not decide.
public final class AdBridge {
    private static Activity activity;

    static void attach(Activity a) { activity = a; }

    // Called from native code (any ad id is an opaque handle the native side made).
    public static void initialize(String appId) { }
    public static void loadInterstitial(long handle, String unitId) { }
    public static void showInterstitial(long handle) { }
    public static void loadRewarded(long handle, String unitId) { }
    public static void showRewarded(long handle) { }
    public static void loadBanner(long handle, String unitId) { }
    public static void showBanner(long handle, boolean visible) { }

    // Events back to native code; `handle` names the ad that raised them.
    static native void onLoaded(long handle);
    static native void onFailedToLoad(long handle, String message);
    static native void onOpening(long handle);
    static native void onFailedToShow(long handle, String message);
    static native void onClosed(long handle);
    static native void onEarnedReward(long handle, String type, double amount);
}
