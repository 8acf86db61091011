import { createRouter, createWebHashHistory, type RouterHistory } from 'vue-router'
import type { WorkspaceStore } from './WorkspaceStore'

type Workspace = Pick<WorkspaceStore, 'hasWorkspace' | 'hasDocument'>

export type RoutePath = '/welcome' | '/empty' | '/editor'

/** The one rule that picks the page: views never navigate by themselves. */
export function routeTarget(workspace: Workspace): RoutePath {
  if (!workspace.hasWorkspace) return '/welcome'
  return workspace.hasDocument ? '/editor' : '/empty'
}

export function createAppRouter(workspace: Workspace, history: RouterHistory = createWebHashHistory()) {
  const workspaceGuard = () => (workspace.hasWorkspace ? true : '/welcome')
  const documentGuard = () => (workspace.hasDocument ? true : '/empty')
  return createRouter({
    history,
    routes: [
      { path: '/welcome', component: () => import('../workspace/WelcomePageComponent.vue') },
      {
        path: '/',
        component: () => import('../workspace/WorkspacePageComponent.vue'),
        beforeEnter: workspaceGuard,
        children: [
          { path: '', redirect: '/empty' },
          { path: 'empty', component: () => import('../workspace/EmptyPageComponent.vue') },
          { path: 'editor', component: () => import('../editor/EditorPageComponent.vue'), beforeEnter: documentGuard },
        ],
      },
      { path: '/:pathMatch(.*)*', redirect: '/welcome' },
    ],
  })
}
