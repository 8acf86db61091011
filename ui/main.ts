import { createApp } from 'vue'

// Loaded as a separate chunk so that index.html carries no stylesheet link: the splash
// paints at once, and these styles arrive before the root view replaces it.
const [{ default: AppRoot }] = await Promise.all([
  import('./core/AppRoot.vue'),
  import('./assets/styles.css'),
])

createApp(AppRoot).mount('app-root')
