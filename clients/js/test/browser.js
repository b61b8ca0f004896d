// Headless Chromium for the browser tests and the benchmark: Debian's /usr/bin/chromium
// (CHROMIUM names another) driven by playwright-core, which downloads no browser of its own.
import { chromium } from "playwright-core";

export const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

/**
 * Starts Chromium headless. `publicOrigins` are host:port pairs the browser takes for
 * public addresses, as it would a shop's web site: its requests to the service on this
 * machine then cross into the loopback address space and need the local network access
 * permission.
 */
export function launchChromium({ publicOrigins = [] } = {}) {
  const args = ["--no-sandbox"];
  if (publicOrigins.length) args.push(`--ip-address-space-overrides=${publicOrigins.map((o) => `${o}=public`).join(",")}`);
  const environment = { ...process.env };
  delete environment.DISPLAY;
  delete environment.WAYLAND_DISPLAY;
  return chromium.launch({ executablePath: chromiumPath, headless: true, args, env: environment });
}

/**
 * Grants or denies `origin` the permission to reach loopback addresses, in `page`'s context.
 * The answer lasts as long as the DevTools session that gave it, so the session is kept
 * until the browser closes.
 */
export async function setLoopbackPermission(browser, page, origin, setting) {
  const session = await browser.newBrowserCDPSession();
  const { targetInfos } = await session.send("Target.getTargets");
  const url = page.url();
  const target = targetInfos.find((t) => t.type === "page" && t.url === url) ?? targetInfos.find((t) => t.type === "page");
  await session.send("Browser.setPermission", {
    permission: { name: "loopback-network" },
    setting,
    origin,
    browserContextId: target.browserContextId,
  });
}
