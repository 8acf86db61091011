import { createApp } from 'vue'
import { createAppRouter } from './core/router'
import { createServices, provideServices, startUp } from './core/services'

async function main() {
  const services = createServices()
  // Loaded as a separate chunk so that index.html carries no stylesheet link: the splash
  // paints at once, and these styles arrive before the root view replaces it.
  const [{ default: AppRoot }] = await Promise.all([import('./core/AppRoot.vue'), import('./assets/styles.css'), startUp(services)])
  const router = createAppRouter(services.workspace)
  const app = createApp(AppRoot)
  provideServices(app, services)
  app.use(router)
  await router.isReady()
  app.mount('app-root')
}

main().catch((error: unknown) => console.error('ovek: start-up failed', error))
